#pragma once

#include <string_view>

namespace hvk::platform {

// Names the calling thread as debuggers and process listings show it (cut to what the OS allows).
void set_current_thread_name(std::string_view name);

}  // namespace hvk::platform
