#pragma once

struct GLFWwindow;

// Moving the borderless window by its title strip: the system's move loop where it has one,
// otherwise the window follows the cursor for as long as the strip is held, keeping the point
// that was grabbed under the cursor.
namespace ui {

// Once, after the window exists: follows the pointer's events so that a drag grabs the point
// where the button went down, even when the first frame that sees the press comes late.
void trackWindowDragPointer(GLFWwindow* window);
// On the frame the strip is pressed: remembers where the window was grabbed.
void beginWindowDrag(GLFWwindow* window);
// On every frame the strip stays held.
void followWindowDrag(GLFWwindow* window);

}  // namespace ui
