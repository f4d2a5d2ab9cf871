#include "service/store/search_query.hpp"

#include "backend/core/text.hpp"

namespace hvk::service {

std::string contains_pattern(std::string_view keyword) {
  std::string pattern = "%";
  for (const char c : keyword) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return pattern + "%";
}

std::optional<std::string> trigram_phrase(std::string_view keyword) {
  if (keyword.find('\0') != std::string_view::npos || !is_valid_utf8(keyword) ||
      code_point_count(keyword) < TRIGRAM_LENGTH)
    return std::nullopt;
  // Inside an FTS5 string only '"' means something (the string's end); it is written twice.
  std::string phrase = "\"";
  for (const char c : keyword) {
    if (c == '"') phrase += '"';
    phrase += c;
  }
  return phrase + "\"";
}

}  // namespace hvk::service
