#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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
    // Lays text out again unless it is the same string as in the last call (held here, so that
    // no other text can take its place at its address), with the same font, size and wrap width.
    // A frame that shows the same text reads none of it beyond the lines it draws.
    void layout(std::shared_ptr<const std::string> text, ImFont* font, float fontSize,
                float wrapWidth);

    std::size_t lineCount() const { return lineCount_; }
    const std::string& text() const { return *text_; }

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

    std::shared_ptr<const std::string> text_ = std::make_shared<const std::string>();
    ImFont* font_ = nullptr;
    float fontSize_ = 0.0f;
    float wrapWidth_ = -1.0f;
    std::size_t lineCount_ = 0;
    std::vector<std::uint32_t> marks_;  // where every kMarkStride-th line starts
};

// Inside the current window, text as ImGui::TextUnformatted shows it under the current wrap
// position, font and text colour, pixel for pixel, drawing only the lines within the window's
// clip rectangle. lines keeps the layout between frames: the text is laid out again only when
// another string is given.
void wrappedTextInView(WrappedLines& lines, std::shared_ptr<const std::string> text);

}  // namespace ui
