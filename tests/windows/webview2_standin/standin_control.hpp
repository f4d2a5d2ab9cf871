#pragma once

// The test's way into the stand-in runtime: a port on 127.0.0.1, written to the file "port" in
// the control folder. One line per connection asks, one JSON line answers:
//   state                 what the program asked of the runtime, and its window as it stands
//   message TEXT          the page posts TEXT (answers at once; the handler runs on the GUI thread)
//   hittest X Y           the window's WM_NCHITTEST answer for a screen point
//   press X Y [right] / move-to X Y / release [right]    a mouse button, as a user would
//   swap-buttons 0|1      the user's choice of primary button (the right one when swapped)
//   syscommand maximize|restore / close  what the window's menu or Alt+F4 would ask
//   process-failed KIND   one of the runtime's processes ended (ProcessFailed)
//   screenshot PATH       the window as the screen shows it, to a .bmp file

#include <windows.h>

#include <string>

#include "standin_state.hpp"

namespace standin {

void start_control_port();
// The program's top-level window, once a controller belongs to it.
void set_control_target(HWND window);

// Defined beside the web view; run on the GUI thread.
json deliver_web_message(const std::wstring& text);
json fail_renderer(int kind);

}  // namespace standin
