/*
 * Turns an error code into UTF-8 text, asking Windows itself for the wide message of a system code
 * and leaving other categories to their own message().
 */
#include <windows.h>

#include "backend/platform/error_text.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {

std::string error_text(const std::error_code& code) {
  if (code.category() != std::system_category()) return code.message();
  wchar_t* buffer = nullptr;
  // FormatMessageW allocates the buffer, which LocalFree must release; ignoring inserts keeps
  // placeholders such as %1 from reading arguments that are not passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
      nullptr);
  if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(code.value());
  std::wstring text(buffer, length);
  LocalFree(buffer);
  // System messages usually end in a line break, unwanted inside a longer text.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  return win32::narrow(text);
}

}  // namespace hvk::platform
