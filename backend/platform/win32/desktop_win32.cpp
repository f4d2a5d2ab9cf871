/*
 * Converts a UTF-8 target to UTF-16 and hands it to the Windows shell, reporting failure as false.
 */
#include <windows.h>

// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>

#include "backend/platform/desktop.hpp"

namespace hvk::platform {

bool open_with_default_app(const std::string& target) {
  // This call only measures. The explicit size leaves out a terminator, and an empty target gives
  // 0 and so false.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, target.data(), static_cast<int>(target.size()), nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, target.data(), static_cast<int>(target.size()), wide.data(),
                      length);
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // The result is not a real handle: values up to 32 are error codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace hvk::platform
