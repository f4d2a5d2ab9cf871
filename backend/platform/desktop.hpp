#pragma once

#include <string>

namespace hvk::platform {

// Hands `target` (a URL or a folder) to the desktop's default application, without a shell.
// True when the opener accepted it (or is still busy after a short wait); false when it could
// not be started or reported a failure.
bool open_with_default_app(const std::string& target);

}  // namespace hvk::platform
