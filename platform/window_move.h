#pragma once

// Moving a window without a frame by a strip of its own.
namespace platform {

// Runs the system's own move loop for the window (its native handle) until the left button is
// released, the window keeping the screen point (x, y) where the button went down under the
// pointer. False where the system has none for such a window: the caller then moves the window
// after the pointer itself.
bool runSystemWindowMove(void* nativeWindow, int x, int y);

}  // namespace platform
