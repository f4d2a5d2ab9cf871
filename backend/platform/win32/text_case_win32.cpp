/*
 * Lowercases UTF-8 text by way of UTF-16 with the invariant locale, so the user's language does
 * not change the result. Invalid UTF-8 or a failed mapping falls back to ascii_lower.
 */
#include <windows.h>

#include "backend/core/text.hpp"
#include "backend/platform/text_case.hpp"
#include "backend/platform/win32/wide_text.hpp"

namespace hvk::platform {

std::string lower_case(std::string_view text) {
  // Stray bytes would be lost on the way through UTF-16.
  if (!is_valid_utf8(text)) return ascii_lower(text);
  std::wstring wide = win32::widen(text);
  if (wide.empty()) return std::string(text);
  // Without an output buffer the call only measures. The source length is explicit, so no
  // terminator is counted.
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(),
                                   static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
  if (length <= 0) return ascii_lower(text);
  std::wstring lower(static_cast<std::size_t>(length), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(),
                    static_cast<int>(wide.size()), lower.data(), length, nullptr, nullptr, 0) <= 0)
    return ascii_lower(text);
  return win32::narrow(lower);
}

}  // namespace hvk::platform
