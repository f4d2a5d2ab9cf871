#pragma once

// UTF-8 inside the program, UTF-16 towards the Windows API, and the ANSI code page of commands.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace hvk::platform::win32 {

inline std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

inline std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
  return utf8;
}

// Text in a code page as UTF-8. With `strict`, bytes that do not decode give nothing; otherwise
// they are replaced.
inline std::optional<std::string> from_code_page(std::string_view bytes, UINT code_page,
                                                 bool strict) {
  if (bytes.empty()) return std::string();
  const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
  const int length = MultiByteToWideChar(code_page, flags, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()),
                          wide.data(), length) <= 0)
    return std::nullopt;
  return narrow(wide);
}

}  // namespace hvk::platform::win32
