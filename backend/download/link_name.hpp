#pragma once

#include <string>
#include <string_view>

namespace hvk {

// The file name a download link names: the last path segment of `final_url`, else of `url`, when
// it looks like a file name (has a dot, no leading dot, not a server script). Empty when neither
// gives one.
std::string pick_original_name(std::string_view final_url, std::string_view url);

// The type of a file name: its last extension from the dot on, lower-cased; empty when the name
// ends with that dot or has none.
std::string file_type_of(std::string_view name);

}  // namespace hvk
