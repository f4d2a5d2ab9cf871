#pragma once

#include <string>

namespace hvk::platform {

// Names the calling thread for debuggers and process listings (cut to what the OS keeps).
void set_current_thread_name(const std::string& name);

}  // namespace hvk::platform
