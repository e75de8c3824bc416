// What the news panel costs per frame for server text at its limits, against what the same frame
// cost when every frame read the whole text:
//  - an 8 MiB body, laid out once, drawn again at the top, the middle and the end; reference: a
//    comparison of the whole body with a cached copy (what each frame did to find it unchanged),
//    plus drawing the same lines;
//  - one 8 MiB line without a break cut to the title row (visiblePart); reference: the search
//    for its line break that each frame made.
// Ratio = reference / ours: how many times less a frame costs now. Goal: at least 10 for both.
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "bench/support/bench_util.h"
#include "ui/fonts.h"
#include "ui/text_fit.h"
#include "ui/theme.h"
#include "ui/wrapped_text.h"

namespace {

constexpr std::size_t kBodyBytes = 8 * 1024 * 1024 - 4096;

// The times to the microsecond: a frame takes less than the millisecond printRatio shows.
std::string microseconds(double ours, double reference) {
    return "ours " + std::to_string(static_cast<long>(ours * 1e6)) + " us, reference " +
           std::to_string(static_cast<long>(reference * 1e6)) + " us";
}

std::string patchNotes(std::size_t bytes) {
    const std::string paragraph =
        "Version 2.4 brings the northern isles: three new hunting grounds, a sea route from "
        "Port Hollow and the Drowned Keep, whose boss drops the first set of tidal armour.\n"
        "- Fixed: the depot no longer loses stackable items when it is full.\n\n";
    std::string text;
    while (text.size() < bytes)
        text += paragraph;
    text.resize(bytes);
    return text;
}

// One frame of a 600 x 400 scrolled child window showing body, as the news panel shows it.
void frame(ui::WrappedLines& lines, const std::shared_ptr<const std::string>& body, float scroll,
           const std::function<void()>& extra) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 480));
    ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetNextWindowScroll(ImVec2(0, scroll));
    if (ImGui::BeginChild("body", ImVec2(600, 400))) {
        ImGui::PushTextWrapPos(0.0f);
        ui::wrappedTextInView(lines, body);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    extra();
    ImGui::End();
    ImGui::EndFrame();
}

}  // namespace

int main() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    ui::loadFonts();
    ui::applyTheme();

    const auto body = std::make_shared<const std::string>(patchNotes(kBodyBytes));
    const std::string cached = *body;  // the copy the old layout kept
    ui::WrappedLines lines;
    const auto laidOut = std::chrono::steady_clock::now();
    frame(lines, body, 0.0f, [] {});
    const double layoutSeconds = bench::secondsSince(laidOut);

    struct Place {
        const char* name;
        float scroll;
    };
    for (const Place& place :
         {Place{"top", 0.0f}, Place{"middle", 4.0e6f}, Place{"end", FLT_MAX}}) {
        const double ours = bench::bestOf([&] { frame(lines, body, place.scroll, [] {}); });
        const double reference = bench::bestOf([&] {
            frame(lines, body, place.scroll, [&] {
                if (*body != cached) std::abort();
            });
        });
        bench::printRatio(std::string("news body frame at the ") + place.name, ours, reference,
                          10.0,
                          microseconds(ours, reference) + "; " + std::to_string(kBodyBytes) +
                              "-byte body, " + std::to_string(lines.lineCount()) +
                              " lines, laid out once in " + std::to_string(layoutSeconds) + " s");
    }

    ImGui::NewFrame();
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const ui::WidthFn width = [&](std::string_view text) {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    };
    const std::string tag(kBodyBytes, 'W');
    std::size_t shown = 0;
    const double ours =
        bench::bestOf([&] { shown = ui::visiblePart(tag, 300.0f, 1, width).size(); });
    const double reference = bench::bestOf([&] {
        if (std::string_view(tag).find('\n') != std::string_view::npos) std::abort();
        shown = ui::visiblePart(std::string_view(tag).substr(0, shown), 300.0f, 1, width).size();
    });
    bench::printRatio("single-line title cut to its row", ours, reference, 10.0,
                      microseconds(ours, reference) + "; " + std::to_string(tag.size()) +
                          "-byte line without a break, " + std::to_string(shown) + " bytes shown");
    ImGui::EndFrame();
    ImGui::DestroyContext();
    return 0;
}
