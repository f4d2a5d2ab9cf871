/*
 * Decodes, measures, trims, cleans and escapes UTF-8 text. decode_code_point does the validating,
 * and the functions that walk code points step through a text with it, directly or through
 * next_code_point, moving a shared byte position forward. A bad byte moves that position by one,
 * so these loops always end and pick up again at the next byte. Functions that return a
 * string_view point into the caller's text, which must outlive the result.
 */
#include "backend/core/text.hpp"

namespace hvk {

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are the spaces of various widths; U+200B, the zero width space, is left
      // out.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Needs pos < text.size(), since the lead byte is read unchecked. The lead byte gives the length
// and the top bits, and each continuation byte adds six more: E4 BD A0 starts with 0x4, becomes
// 0x13D, then 0x4F60.
std::optional<char32_t> decode_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return std::nullopt;
  }
  // A sequence cut off by the end of the text fails here, before its missing bytes would be read.
  if (pos + length > text.size()) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // The smallest value each length may encode, indexed by length. It rejects overlong forms: C0 80
  // decodes to 0 in two bytes, below 0x80.
  static constexpr char32_t MINIMUM[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < MINIMUM[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += length;
  return cp;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  return decode_code_point(text, pos).value_or(0xFFFD);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (!decode_code_point(text, pos)) return false;
  return true;
}

// Both ends are found by decoding forwards. `end` follows the last code point that is not white
// space, so " a b " gives begin 1 and end 4, and a text of blanks alone leaves end at begin and
// gives an empty view.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_unicode_space(next_code_point(text, pos))) break;
    begin = pos;
  }
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    if (!is_unicode_space(next_code_point(text, pos))) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_unicode_space(next_code_point(text, pos))) end = pos;
  }
  return text.substr(0, end);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count)
    next_code_point(text, pos);
  return count;
}

// The cut falls between code points, so a valid multi-byte character is never split.
std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos < text.size(); ++i)
    next_code_point(text, pos);
  return text.substr(0, pos);
}

// Expects a code point up to 0x10FFFF and does not check it. U+FFFD takes the three-byte branch
// and becomes EF BF BD.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string drop_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    if (decode_code_point(text, pos)) out.append(text.substr(start, pos - start));
  }
  return out;
}

// Replacement goes byte by byte: a text ending in the cut-off pair E4 BD gets two U+FFFD, one for
// each byte.
std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    if (decode_code_point(text, pos))
      out.append(text.substr(start, pos - start));
    else
      append_utf8(out, 0xFFFD);
  }
  return out;
}

std::string quoted_repr(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // With both kinds of quote in the text the single quote is used, and the single quotes inside
  // are escaped.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> decoded = decode_code_point(text, pos);
    const char32_t cp = decoded.value_or(0xFFFD);
    if (cp == '\\' || cp == static_cast<char32_t>(quote)) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (!decoded || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      // Control characters and stray bytes are shown by their value.
      static constexpr char HEX[] = "0123456789abcdef";
      const unsigned value = decoded ? cp : static_cast<unsigned char>(text[start]);
      out += "\\x";
      out += HEX[(value >> 4) & 0xF];
      out += HEX[value & 0xF];
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out += quote;
  return out;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  // Leaves room for one added CR per 16 bytes; a text with more breaks just makes the string grow.
  out.reserve(text.size() + text.size() / 16);
  char previous = '\0';
  for (const char c : text) {
    // A break that is CR LF already stays one: text from elsewhere may carry them.
    if (c == '\n' && previous != '\r') out += '\r';
    out += c;
    previous = c;
  }
  return out;
}

}  // namespace hvk
