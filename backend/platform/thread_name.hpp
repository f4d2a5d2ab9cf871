#pragma once

#include <string_view>

namespace hvk::platform {

// Names the calling thread for debuggers and process listings. POSIX keeps at most 15 bytes of
// it. Failures are ignored: a name is only a help.
void set_current_thread_name(std::string_view name) noexcept;

}  // namespace hvk::platform
