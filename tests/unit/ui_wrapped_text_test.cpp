// Wrapped text drawn a screenful at a time: the library's own lines and pixels, at the cost of
// the lines in view.
#include "ui/wrapped_text.h"

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "tests/unit/ui_fixture.h"
#include "ui/fonts.h"

namespace {

using testsupport::UiContext;
using namespace std::string_literals;

// Appends whole paragraphs until the text has at least the asked number of bytes, so the result
// can overshoot by nearly one paragraph; 0 gives an empty string. A caller that must stay under a
// limit has to leave room for that. The paragraph mixes a tab, a CRLF, an empty line and
// multi-byte UTF-8.
std::string patchNotes(std::size_t bytes) {
    const std::string paragraph =
        "Version 2.4 brings the northern isles: three new hunting grounds, a sea route from "
        "Port Hollow and the Drowned Keep, whose boss drops the first set of tidal armour.\n"
        "\t- Fixed: the depot no longer loses stackable items when it is full.\r\n"
        "- Changed: rune prices dropped by 10%, potions by 5%; the bank accepts gold coins "
        "again.\n\nZażółć gęślą jaźń, señor: ¿qué tal? Ação!\n";
    std::string text;
    while (text.size() < bytes)
        text += paragraph;
    return text;
}

// Texts that exercise every rule of the library's wrapping.
std::vector<std::string> tricky() {
    // The entry with NULs starts from a std::string literal, so each '\0' is appended as a
    // character of the text. Such a text has to be handed on as data and size; a C string would
    // end at the first NUL.
    return {
        patchNotes(3000),
        "one line",
        "ends with a break\n",
        "\n\n\nthree empty lines first",
        "   leading blanks and trailing blanks   ",
        std::string(400, 'W') + " a word longer than any line",
        "CRLF at a wrap point: " + std::string(60, 'x') + " word \r\nnext",
        "carriage returns\r\r\r\r\r\r\r\r\r\r\rin a run",
        "a NUL"s + '\0' + "inside" + '\0' + '\0' + "and more",
        "broken \x82\xE2\x82 UTF-8 ends the text there",
        "punctuation,,,,;;;;!!!!????....\"\"\"" + std::string(200, '.'),
        "tabs\tand\tblanks\t \t \t" + std::string(300, '\t') + "end",
        std::string(2000, ' '),
    };
}

class WrappedTextTest : public ::testing::Test {
  protected:
    // The white text the child region "name" draws in its third frame (the region knows its
    // content's height from the frame before), scrolled to scrollY (FLT_MAX: to the end).
    std::vector<ImDrawVert> drawn(const char* name, float scrollY,
                                  const std::function<void()>& body) {
        ImDrawList* child = nullptr;
        // The first frame submits the content, the second knows ScrollMax from it and asks for the
        // scroll, and the third begins with that scroll applied. With fewer frames the vertices
        // would come from an unscrolled region.
        for (int i = 0; i < 3; ++i) {
            ui_.frame([&] {
                ImGui::SetCursorScreenPos(ImVec2(100, 100));
                ImGui::PushFont(ui::FontBody);
                ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
                if (ImGui::BeginChild(name, ImVec2(600, 240), false,
                                      ImGuiWindowFlags_NoBackground)) {
                    ImGuiWindow* w = ImGui::GetCurrentWindow();
                    if (i > 0) ImGui::SetScrollY(w, std::min(scrollY, w->ScrollMax.y));
                    // A wrap position of 0 means the right edge of the region's content, so both
                    // ways of drawing get the same width, less the scrollbar when there is one.
                    ImGui::PushTextWrapPos(0.0f);
                    body();
                    ImGui::PopTextWrapPos();
                    child = ImGui::GetWindowDrawList();
                    clip_ = child->_CmdHeader.ClipRect;
                    scrollMax_ = w->ScrollMax.y;
                }
                ImGui::EndChild();
                ImGui::PopStyleColor();
                ImGui::PopFont();
            });
        }
        std::vector<ImDrawVert> out;
        for (const ImDrawVert& v : child->VtxBuffer) {
            // The text colour was pushed as white, so geometry in other colours, such as the
            // scrollbar, drops out here.
            if (v.col == IM_COL32_WHITE) out.push_back(v);
        }
        return out;
    }

    // The glyph quads of vertices that show inside the region's clip rectangle.
    std::vector<ImDrawVert> inView(const std::vector<ImDrawVert>& v) const {
        std::vector<ImDrawVert> out;
        // The library emits four vertices for each glyph, so the list is walked in fours.
        for (std::size_t i = 0; i + 4 <= v.size(); i += 4) {
            float top = FLT_MAX, bottom = -FLT_MAX, left = FLT_MAX, right = -FLT_MAX;
            for (std::size_t k = i; k < i + 4; ++k) {
                top = std::min(top, v[k].pos.y);
                bottom = std::max(bottom, v[k].pos.y);
                left = std::min(left, v[k].pos.x);
                right = std::max(right, v[k].pos.x);
            }
            // The comparisons are strict: with the clip top at 100, a quad whose bottom is 100 is
            // out and one ending at 100.5 is in. Cutting both sides this way lets them differ in
            // what they emit out of view.
            if (bottom > clip_.y && top < clip_.w && right > clip_.x && left < clip_.z) {
                out.insert(out.end(), v.begin() + i, v.begin() + i + 4);
            }
        }
        return out;
    }

    // Compares exactly, without a tolerance, and in order: the same glyphs emitted in another
    // sequence count as different.
    static bool same(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y || a[i].uv.x != b[i].uv.x ||
                a[i].uv.y != b[i].uv.y || a[i].col != b[i].col) {
                return false;
            }
        }
        return true;
    }

    UiContext ui_;
    // drawn() overwrites clip_ and scrollMax_ in each frame, so they describe its last call. Use
    // inView() and read scrollMax_ before drawing another region.
    ImVec4 clip_;
    float scrollMax_ = 0.0f;
};

TEST_F(WrappedTextTest, LinesAreTheOnesTheLibraryMeasures) {
    ui::WrappedLines lines;
    for (const std::string& text : tricky()) {
        for (const float wrap : {600.0f, 257.5f, 40.0f}) {
            lines.layout(std::make_shared<const std::string>(text), ui::FontBody,
                         ui::FontBody->FontSize, wrap);
            const ImVec2 size = ui::FontBody->CalcTextSizeA(ui::FontBody->FontSize, FLT_MAX, wrap,
                                                            text.data(), text.data() + text.size());
            // The library's height is its line count times the font size, and a final line break
            // adds no line: "ends with a break\n" measures one line where the width holds it.
            EXPECT_EQ(static_cast<float>(lines.lineCount()) * ui::FontBody->FontSize, size.y)
                << "wrap " << wrap << ": " << text.substr(0, 60);
        }
    }
}

TEST_F(WrappedTextTest, ShowsWhatTheLibraryShowsPixelForPixel) {
    for (const std::string& text : tricky()) {
        for (const float scroll : {0.0f, 333.0f, FLT_MAX}) {
            const auto library = inView(drawn("library", scroll, [&] {
                ImGui::TextUnformatted(text.data(), text.data() + text.size());
            }));
            // Saved now because drawing "ours" replaces scrollMax_.
            const float libraryScrollMax = scrollMax_;
            ui::WrappedLines lines;
            const auto shared = std::make_shared<const std::string>(text);
            const auto ours =
                inView(drawn("ours", scroll, [&] { ui::wrappedTextInView(lines, shared); }));
            EXPECT_EQ(scrollMax_, libraryScrollMax) << text.substr(0, 60);
            EXPECT_TRUE(same(ours, library))
                << ours.size() << " against " << library.size() << " vertices at scroll " << scroll
                << ": " << text.substr(0, 60);
        }
    }
}

TEST_F(WrappedTextTest, ABodyAtTheDocumentLimitCostsOnlyTheLinesInView) {
    const auto body = std::make_shared<const std::string>(patchNotes(8 * 1024 * 1024 - 4096));
    ui::WrappedLines lines;
    for (const float scroll : {0.0f, 4.0e6f, FLT_MAX}) {
        const auto v = drawn("huge", scroll, [&] { ui::wrappedTextInView(lines, body); });
        EXPECT_GT(scrollMax_, 1.0e6f);
        EXPECT_FALSE(inView(v).empty()) << scroll;
        // Counts what was emitted before inView() cuts it, so lines drawn out of view count too.
        // The bound of 8000 vertices is 2000 glyphs, while the body has about eight million bytes.
        EXPECT_LT(v.size(), 8000u) << "a screenful of glyphs at " << scroll;
    }
}

}  // namespace
