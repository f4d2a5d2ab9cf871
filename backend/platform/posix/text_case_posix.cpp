/*
 * Lowercases UTF-8 one code point at a time, ASCII by arithmetic and the rest through a locale
 * object of its own, so the process's global locale has no influence.
 */
#include <locale.h>
#include <wctype.h>

#include "backend/core/text.hpp"
#include "backend/platform/text_case.hpp"

namespace hvk::platform {
namespace {

locale_t unicode_locale() {
  // Created on the first call and kept until the process ends; null when the system lacks this
  // locale, and non-ASCII text is then copied as it is.
  static const locale_t locale =
      newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string lower_case(std::string_view text) {
  const locale_t locale = unicode_locale();
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // The loop relies on this call to move `pos` forward, on failure too, as nothing else here
    // does.
    const std::optional<char32_t> decoded = decode_code_point(text, pos);
    const char32_t cp = decoded.value_or(0);
    if (!decoded) {
      out += text[start];
    } else if (cp < 0x80) {
      out += cp >= 'A' && cp <= 'Z' ? static_cast<char>(cp - 'A' + 'a') : text[start];
    } else if (locale == static_cast<locale_t>(nullptr)) {
      out.append(text.substr(start, pos - start));
    } else {
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale)));
    }
  }
  return out;
}

}  // namespace hvk::platform
