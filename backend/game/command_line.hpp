#pragma once

// The two ways the user's argument text reaches the game: escaped into the Windows command
// interpreter's `start` line, or split into words the way a POSIX shell would, without expansion.

#include <string>
#include <string_view>
#include <vector>

namespace hvk {

// The command interpreter's special characters escaped with carets, the caret itself first.
std::string cmd_escape(std::string_view raw);

// `cmd /c start "" "<exe>" <escaped args>` with trailing white space removed.
std::string start_command_line(std::string_view exe, std::string_view raw_args);

// Splits like a POSIX shell: blanks, tabs and line breaks separate words; single quotes keep
// everything literally; double quotes keep everything but a backslash before one of $ ` " \ or a
// line break; a backslash outside quotes keeps the next character. Nothing is expanded and
// operators are ordinary characters. A quote left open runs to the end of the text.
std::vector<std::string> split_shell_words(std::string_view text);

}  // namespace hvk
