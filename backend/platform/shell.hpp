#pragma once

// Handing a file, folder or web address to the user's desktop, as a double click would.

#include <string>

namespace hvk::platform {

// Opens `target` (a UTF-8 path or URL) with the user's default application and returns without
// waiting for it. No shell reads the text. Windows: the shell's default action (ShellExecuteW).
// POSIX: `xdg-open` found on the search path, in a session of its own. Throws std::system_error
// when the opener cannot be started.
void open_with_default_app(const std::string& target);

}  // namespace hvk::platform
