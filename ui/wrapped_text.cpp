#include "ui/wrapped_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include <imgui_internal.h>

namespace ui {
namespace {

constexpr std::size_t kMarkStride = 32;
// A wrap position is looked for within the line's paragraph, in a window that grows from
// kFirstWindow. Only characters that take no room make a line longer than kMaxLineBytes; such
// a line is broken there.
constexpr std::size_t kFirstWindow = 4096;
constexpr std::size_t kMaxLineBytes = 65536;

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The end of the part of text from pos on that a wrap position is looked for in: the next line
// break, or the window's end (on a character boundary) when that comes first.
std::size_t scanEnd(std::string_view text, std::size_t pos, std::size_t window, bool& atBreak) {
    const std::size_t limit = std::min(text.size(), pos + window);
    const void* newline = std::memchr(text.data() + pos, '\n', limit - pos);
    atBreak = newline != nullptr || limit == text.size();
    if (newline != nullptr)
        return static_cast<std::size_t>(static_cast<const char*>(newline) - text.data());
    std::size_t end = limit;
    while (end > pos + 1 && end < text.size() && isContinuation(text[end]))
        --end;
    return end;
}

}  // namespace

// Mirrors the library's measuring of wrapped text (ImFont::CalcTextSizeA), line by line: the
// wrap position comes from the library itself, a line break ends a line, and after a wrap the
// blanks and one line break that follow are skipped.
WrappedLines::Line WrappedLines::lineAt(std::size_t begin) const {
    const std::string& text = *text_;
    const char* base = text.data();
    const char* end = base + text.size();
    const float scale = fontSize_ / font_->FontSize;
    const char* s = base + begin;

    const char* eol = nullptr;
    for (std::size_t window = kFirstWindow;; window *= 2) {
        bool atBreak = false;
        const char* limit = base + scanEnd(text, begin, std::min(window, kMaxLineBytes), atBreak);
        eol = font_->CalcWordWrapPositionA(scale, s, limit, wrapWidth_);
        if (eol < limit || atBreak || window >= kMaxLineBytes) break;
    }
    if (eol == s) ++eol;  // not even one character fits: it goes on a line of its own

    const auto offset = [&](const char* p) { return static_cast<std::size_t>(p - base); };
    for (;;) {
        if (s >= end) return Line{begin, text.size(), text.size(), true};
        if (s >= eol) {
            Line line{begin, offset(s), 0, false};
            while (s < end && (*s == ' ' || *s == '\t'))
                ++s;
            if (s < end && *s == '\n') ++s;
            line.next = offset(s);
            return line;
        }
        const char* previous = s;
        unsigned int c = static_cast<unsigned char>(*s);
        if (c < 0x80) {
            ++s;
        } else {
            s += ImTextCharFromUtf8(&c, s, end);
            // Broken UTF-8 ends the library's text there.
            if (c == 0) return Line{begin, offset(previous), text.size(), true};
        }
        if (c == '\n') return Line{begin, offset(previous), offset(s), false};
    }
}

void WrappedLines::layout(std::shared_ptr<const std::string> text, ImFont* font, float fontSize,
                          float wrapWidth) {
    if (!text) text = std::make_shared<const std::string>();
    if (font == font_ && fontSize == fontSize_ && wrapWidth == wrapWidth_ && text == text_) return;
    text_ = std::move(text);
    font_ = font;
    fontSize_ = fontSize;
    wrapWidth_ = wrapWidth;
    marks_.clear();
    lineCount_ = 0;
    std::size_t pos = 0;
    while (pos < text_->size()) {
        const Line l = lineAt(pos);
        // A last line without width is not counted, as the library measures it, unless it is
        // the only one.
        if (l.last && lineCount_ > 0) {
            const char* b = text_->data();
            if (font_->CalcTextSizeA(fontSize_, FLT_MAX, 0.0f, b + l.begin, b + l.end).x <= 0.0f) {
                break;
            }
        }
        if (lineCount_ % kMarkStride == 0) marks_.push_back(static_cast<std::uint32_t>(pos));
        ++lineCount_;
        pos = l.next;
    }
}

WrappedLines::Line WrappedLines::line(std::size_t index) const {
    Line l = lineAt(marks_[index / kMarkStride]);
    for (std::size_t i = index % kMarkStride; i > 0; --i)
        l = lineAt(l.next);
    return l;
}

void wrappedTextInView(WrappedLines& lines, std::shared_ptr<const std::string> text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    ImGuiContext& g = *GImGui;
    // Placed and sized as ImGui::TextUnformatted places wrapped text.
    const ImVec2 pos(window->DC.CursorPos.x,
                     window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const float wrapPos = window->DC.TextWrapPos;
    const float wrapWidth =
        wrapPos >= 0.0f ? ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrapPos) : 0.0f;
    lines.layout(std::move(text), g.Font, g.FontSize, wrapWidth);
    const float lineHeight = g.FontSize;
    const ImVec2 size(wrapWidth, static_cast<float>(lines.lineCount()) * lineHeight);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, 0.0f);
    if (!ImGui::ItemAdd(bb, 0) || lines.lineCount() == 0) return;

    // The library draws line k at the floored top plus k line heights, without flooring again.
    ImDrawList* dl = window->DrawList;
    const float top = IM_FLOOR(pos.y);
    const ImVec4 clip = dl->_CmdHeader.ClipRect;
    // One more line on each side: glyphs may reach a little beyond their line.
    const float first = std::floor((clip.y - top) / lineHeight) - 1.0f;
    const float last = std::ceil((clip.w - top) / lineHeight) + 1.0f;
    const std::size_t count = lines.lineCount();
    const std::size_t from = first <= 0.0f ? 0 : std::min(static_cast<std::size_t>(first), count);
    const std::size_t to = last <= 0.0f ? 0 : std::min(static_cast<std::size_t>(last), count);
    if (from >= to) return;

    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    const char* base = lines.text().data();
    WrappedLines::Line l = lines.line(from);
    for (std::size_t k = from; k < to; ++k) {
        if (k > from) l = lines.lineAfter(l);
        const float y = top + static_cast<float>(k) * lineHeight;
        const int before = dl->VtxBuffer.Size;
        dl->AddText(g.Font, g.FontSize, ImVec2(pos.x, y), colour, base + l.begin, base + l.end);
        // AddText floors the position; the library's own lines keep their fraction.
        const float fraction = y - IM_FLOOR(y);
        if (fraction != 0.0f) {
            for (int i = before; i < dl->VtxBuffer.Size; ++i)
                dl->VtxBuffer[i].pos.y += fraction;
        }
    }
}

}  // namespace ui
