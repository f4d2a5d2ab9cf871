#pragma once

// Moving the frameless window when the page asks: as if its caption were held, for as long as the
// primary button stays down.

#include <windows.h>

namespace hvk {

// Whether the primary mouse button is down now. With swapped buttons it is the physical right one,
// and GetAsyncKeyState reads physical buttons.
bool primary_button_down();

// Starts Windows' own move loop under the pointer and returns when the button is let go. Does
// nothing once the button is up: the press that asked for the move has already ended. A maximized
// window is restored first and put under the pointer at the same relative spot, as a title bar
// dragged off a maximized window does.
void drag_window(HWND window);

}  // namespace hvk
