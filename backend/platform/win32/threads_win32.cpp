/*
 * Names the calling thread, converting the UTF-8 name to the UTF-16 that Windows expects.
 */
#include <windows.h>

#include <string>

#include "backend/platform/threads.hpp"

namespace hvk::platform {

void set_current_thread_name(std::string_view name) noexcept {
  // An allocation failure must not leave a noexcept function, which would end the program.
  try {
    // The first conversion only measures; the second fills the buffer.
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                          size);
    ::SetThreadDescription(::GetCurrentThread(), wide.c_str());
  } catch (...) {
  }
}

}  // namespace hvk::platform
