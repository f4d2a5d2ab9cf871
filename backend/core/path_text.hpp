#pragma once

// Paths and UTF-8 text: every path the page sees or sends is UTF-8, whatever the OS's own
// encoding of file names is.

#include <filesystem>
#include <string>
#include <string_view>

namespace hvk {

// The path as UTF-8 text, with the OS's own separators as they stand in the path.
std::string path_text(const std::filesystem::path& path);

// The path named by UTF-8 text.
std::filesystem::path text_path(std::string_view text);

// The path with UTF-8 `suffix` added to its last name: "data/a.json" and ".tmp" give
// "data/a.json.tmp".
std::filesystem::path with_name_suffix(std::filesystem::path path, std::string_view suffix);

// One name of a path as Windows resolves it: trailing dots and blanks are dropped ("a. ." names
// "a"). Empty when nothing usable is left: an empty name, or one that reduces to "." or "..",
// which would name no file or step out of its folder. Outside names (archive members, recorded
// paths) go through this so that a name never means one thing here and another on Windows.
std::string reduce_name_component(std::string_view name);

// "/" or "\": recorded and archive paths may come from either system.
constexpr bool is_path_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace hvk
