#pragma once

#include <string_view>

namespace hvk::platform {

// Names the calling thread as debuggers and process lists show it (long names are cut to fit).
void set_thread_name(std::string_view name);

}  // namespace hvk::platform
