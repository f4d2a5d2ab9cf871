#include <windows.h>

#include <string>

#include "backend/platform/thread_name.hpp"

namespace hvk::platform {

void set_thread_name(std::string_view name) {
  const std::wstring wide(name.begin(), name.end());
  SetThreadDescription(GetCurrentThread(), wide.c_str());
}

}  // namespace hvk::platform
