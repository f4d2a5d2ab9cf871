#pragma once

#include <string_view>

namespace hvk::platform {

// Names the calling thread for debuggers and process listings. Long names are cut to what the OS
// accepts (15 bytes on Linux); failures are ignored.
void set_current_thread_name(std::string_view name) noexcept;

}  // namespace hvk::platform
