#pragma once

// Open-dialog filters as the bridge writes them: a label with semicolon-separated patterns in
// parentheses, such as "模组文件 (*.rwmod)".

#include <string>
#include <string_view>
#include <vector>

namespace hvk {

struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;
};

// A filter without parentheses matches everything.
FileFilter parse_file_filter(std::string_view text);

// The same glob matching letters in either case (Windows dialogs ignore case); "*.*" becomes
// "*" so files without an extension are offered too.
std::string case_insensitive_glob(std::string_view pattern);

}  // namespace hvk
