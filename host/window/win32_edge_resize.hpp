#pragma once

// Windows: resize bands for a frameless window. Windows then resizes the window itself and keeps
// its snapping (to the top of the screen maximizes, to a side splits the screen).

#include <cstdint>

namespace hvk {

// Subclasses the window `hwnd` so that its hit test answers with the bands. Must run on the thread
// that owns the window: elsewhere SetWindowSubclass fails without a word. True when installed.
bool install_edge_resize(std::uintptr_t hwnd);

}  // namespace hvk
