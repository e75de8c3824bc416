#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

// Long wrapped text drawn a screenful at a time. The GUI library lays out and draws every line
// of wrapped text each frame, and a draw list holds at most 65,536 vertices: a news body of a
// few dozen kilobytes is enough to stop the launcher. Here the text is laid out once, with the
// library's own line breaks, and each frame measures and draws only the lines in view.
namespace ui {

// Where the lines of one text start, for one font, size and wrap width.
class WrappedLines {
  public:
    // Lays text out again unless it is the text, font, size and wrap width of the last call.
    void layout(std::string_view text, ImFont* font, float fontSize, float wrapWidth);

    std::size_t lineCount() const { return lineCount_; }
    const std::string& text() const { return text_; }

    // One line: the bytes drawn on it and where the next line starts; last when the text ends
    // with it.
    struct Line {
        std::size_t begin = 0, end = 0, next = 0;
        bool last = false;
    };
    // Line index (< lineCount()), found from the nearest mark before it.
    Line line(std::size_t index) const;
    Line lineAfter(const Line& line) const { return lineAt(line.next); }

  private:
    Line lineAt(std::size_t begin) const;

    std::string text_;
    ImFont* font_ = nullptr;
    float fontSize_ = 0.0f;
    float wrapWidth_ = -1.0f;
    std::size_t lineCount_ = 0;
    std::vector<std::uint32_t> marks_;  // where every kMarkStride-th line starts
};

// Inside the current window, text as ImGui::TextUnformatted shows it under the current wrap
// position, font and text colour, pixel for pixel, drawing only the lines within the window's
// clip rectangle. lines keeps the layout between frames.
void wrappedTextInView(WrappedLines& lines, std::string_view text);

}  // namespace ui
