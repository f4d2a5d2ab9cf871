#pragma once

// Command lines for Windows programs, which receive one text and split it themselves by the C
// runtime's rules. Kept here, free of OS headers, so the quoting is tested everywhere.

#include <string>
#include <string_view>
#include <vector>

namespace hvk {

// `argument` quoted so that the C runtime's splitting reads it back unchanged.
std::string quote_windows_argument(std::string_view argument);

// The arguments quoted one by one and joined by blanks.
std::string windows_command_line(const std::vector<std::string>& arguments);

}  // namespace hvk
