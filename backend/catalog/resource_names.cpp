/*
 * Turns a resource title into a folder name and picks a version out of it. sanitize_folder_name()
 * works in two passes: the first drops control characters and replaces reserved ones, the second
 * trims and collapses the blanks that remain. Both step by code point, so multi-byte characters
 * are copied whole.
 */
#include "backend/catalog/resource_names.hpp"

#include "backend/core/regex.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

bool is_reserved(char32_t cp) {
  switch (cp) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// Control characters other than white space (which the blanks rule below handles): a NUL would
// cut the name where the system reads it, and the others make names no one can type.
bool is_dropped_control(char32_t cp) {
  return (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) && !is_unicode_space(cp);
}

}  // namespace

std::string sanitize_folder_name(std::string_view name, std::size_t max_len) {
  std::string replaced;
  bool in_reserved_run = false;
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(name, pos);
    // Skipping leaves the run flag as it is, so a slash, a NUL and another slash still give one
    // "_".
    if (is_dropped_control(cp)) continue;
    if (is_reserved(cp)) {
      if (!in_reserved_run) replaced += '_';
      in_reserved_run = true;
    } else {
      replaced.append(name.substr(start, pos - start));
      in_reserved_run = false;
    }
  }

  std::string collapsed;
  const std::string_view trimmed = trim(replaced);
  bool in_space = false;
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t start = pos;
    if (is_unicode_space(next_code_point(trimmed, pos))) {
      if (!in_space) collapsed += ' ';
      in_space = true;
    } else {
      collapsed.append(trimmed.substr(start, pos - start));
      in_space = false;
    }
  }
  if (collapsed.empty()) return "untitled";
  // The limit counts code points, not bytes: 60 Chinese characters can take 180 bytes in UTF-8.
  return std::string(first_code_points(collapsed, max_len));
}

std::string extract_version(std::string_view title) {
  // The form ending in 版 stands before the bare number so that "2.1 版" keeps its suffix. Each form
  // needs a dot, so "v2" alone gives no version.
  static const Regex VERSION(
      R"((?:v\d+(?:\.\d+)+)|(?:\d+\.\d+(?:\.\d+)*\s*版)|(?:\d+\.\d+(?:\.\d+)*))", true);
  if (title.empty()) return "";
  const auto match = VERSION.search(title);
  if (!match) return "";
  return std::string(trim(title.substr(match->begin, match->end - match->begin)));
}

}  // namespace hvk
