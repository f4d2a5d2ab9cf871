#pragma once

// What counts as an error line in the game's logs.

#include <string>
#include <string_view>
#include <vector>

namespace hvk {

// Searched case-insensitively in each line; \b is a Unicode word boundary.
inline constexpr std::string_view LOG_ERROR_PATTERN =
    "(?i)(\\bexception\\b|\\bfatal\\b|\\bcrash\\b|out of memory|access violation|stack "
    "overflow|not enough memory|\\bassert\\b|missing file)";

bool is_log_error_line(std::string_view line);

// The text's lines: split at line feeds, carriage returns and their pairs.
std::vector<std::string_view> split_log_lines(std::string_view text);

}  // namespace hvk
