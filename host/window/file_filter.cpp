/*
 * Splits a dialog filter text into label and patterns, and rewrites a pattern so that ASCII
 * letters match in both cases.
 */
#include "host/window/file_filter.hpp"

#include "backend/core/text.hpp"

namespace hvk {

FileFilter parse_file_filter(std::string_view text) {
  // The label keeps the whole trimmed text, parentheses included.
  FileFilter filter{std::string(trim(text)), {}};
  // The last pair counts, so "A (old) (*.x; *.y)" yields "*.x" and "*.y".
  const std::size_t open = text.rfind('(');
  const std::size_t close = text.rfind(')');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    std::string_view list = text.substr(open + 1, close - open - 1);
    while (!list.empty()) {
      const std::size_t end = list.find(';');
      const std::string_view one = trim(list.substr(0, end));
      // Empty entries, as in "*.x;;", are skipped.
      if (!one.empty()) filter.patterns.emplace_back(one);
      if (end == std::string_view::npos) break;
      list.remove_prefix(end + 1);
    }
  }
  if (filter.patterns.empty()) filter.patterns.emplace_back("*");
  return filter;
}

// Each ASCII letter becomes a two-letter set, so "*.Zip" turns into "*.[zZ][iI][pP]"; other
// characters pass through unchanged.
std::string case_insensitive_glob(std::string_view pattern) {
  if (pattern == "*.*") return "*";
  std::string out;
  for (const char c : pattern) {
    const char lower = ascii_lower(std::string_view(&c, 1))[0];
    const char upper = static_cast<char>(lower >= 'a' && lower <= 'z' ? lower - 'a' + 'A' : lower);
    if (lower != upper) {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace hvk
