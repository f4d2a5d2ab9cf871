/*
 * Turns raw request text into values the service can keep. One group of functions reads or cleans
 * input and throws a BAD_INPUT Refusal when it cannot; the valid_ functions, name_key() and
 * positive_id() only report the outcome and leave the refusal to their caller.
 */
#include "service/domain/input_rules.hpp"

#include <charconv>

#include "backend/core/text.hpp"
#include "service/domain/refusal.hpp"
#include "service/store/folded_name.hpp"

namespace hvk::service {

json body_object(std::string_view body) {
  const json value = parse_json_or_discarded(body);
  // A failed parse yields a discarded value, which is not an object, so broken JSON and a bare
  // array or number are refused alike.
  if (!value.is_object()) throw Refusal(RefusalKind::BAD_INPUT, "请求格式不正确");
  return value;
}

std::string text_field(const json& object, std::string_view key) {
  const json value = member(object, key);
  if (value.is_null()) return "";
  if (!value.is_string())
    throw Refusal(RefusalKind::BAD_INPUT, "字段 " + std::string(key) + " 应为文本");
  return value.get<std::string>();
}

std::string without_controls(std::string_view text, TextShape shape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // next_code_point() moves pos on, so start to pos spans the bytes of exactly this character.
    const char32_t cp = next_code_point(text, pos);
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    const bool kept_in_lines = cp == U'\n' || cp == U'\t';
    if (!control || (shape == TextShape::LINES && kept_in_lines))
      out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string bounded_text(std::string_view text, std::size_t max, const std::string& what,
                         TextShape shape) {
  if (!is_valid_utf8(text)) throw Refusal(RefusalKind::BAD_INPUT, what + "含有无效字符");
  // Validity comes first because the decoding below relies on it. Controls go before the trim, so
  // spaces hidden behind a leading control character are trimmed too.
  const std::string clean = without_controls(text, shape);
  const std::string_view trimmed = trim(clean);
  // Characters are counted, not bytes: 100 ideographs take 300 bytes and still fit a maximum of
  // 100.
  if (code_point_count(trimmed) > max)
    throw Refusal(RefusalKind::BAD_INPUT, what + "不能超过 " + std::to_string(max) + " 个字符");
  return std::string(trimmed);
}

bool valid_username(std::string_view name) {
  if (!is_valid_utf8(name)) return false;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t cp = next_code_point(name, pos);
    const bool ascii = (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') ||
                       (cp >= U'0' && cp <= U'9') || cp == U'_' || cp == U'-' || cp == U'.';
    const bool ideograph = (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF);
    if (!ascii && !ideograph) return false;
    ++count;
  }
  return count >= 3 && count <= 32;
}

std::optional<std::string> name_key(std::string_view name) {
  if (!valid_username(name)) return std::nullopt;
  return folded_name(name);
}

bool valid_password(std::string_view password) {
  if (!is_valid_utf8(password)) return false;
  const std::size_t count = code_point_count(password);
  return count >= 8 && count <= 128;
}

bool valid_phone(std::string_view phone) {
  if (phone.size() > 20) return false;
  for (const char c : phone)
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == ' ')) return false;
  return true;
}

bool valid_email(std::string_view email) {
  // An empty address passes, so the field is optional as far as this check goes.
  if (email.empty()) return true;
  if (email.size() > 254 || !is_valid_utf8(email)) return false;
  const std::size_t at = email.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 >= email.size()) return false;
  if (email.find('@', at + 1) != std::string_view::npos) return false;
  // Where char is signed, bytes from 0x80 up are negative; without the cast every non-ASCII
  // address would be refused as a control character.
  for (const char c : email)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return true;
}

std::optional<std::int64_t> positive_id(std::string_view text) {
  // Eighteen digits always fit in an int64, so the parse cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The ptr test refuses trailing text such as "12a"; the value test refuses "0" and "-5", which
  // from_chars accepts.
  if (ec != std::errc{} || ptr != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace hvk::service
