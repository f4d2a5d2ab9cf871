#include "backend/core/windows_command_line.hpp"

namespace hvk {

std::string quote_windows_argument(std::string_view argument) {
  const bool needs_quotes =
      argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  if (needs_quotes) out += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote itself escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote are doubled so they do not escape it.
  out.append(needs_quotes ? backslashes * 2 : backslashes, '\\');
  if (needs_quotes) out += '"';
  return out;
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += quote_windows_argument(argument);
  }
  return line;
}

}  // namespace hvk
