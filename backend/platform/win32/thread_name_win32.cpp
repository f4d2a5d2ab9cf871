#include <windows.h>

#include <string>

#include "backend/platform/thread_name.hpp"

namespace hvk::platform {

void set_current_thread_name(std::string_view name) noexcept {
  try {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
    SetThreadDescription(GetCurrentThread(), wide.c_str());
  } catch (...) {
  }
}

}  // namespace hvk::platform
