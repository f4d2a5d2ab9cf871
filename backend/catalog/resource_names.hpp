#pragma once

// How a resource title becomes a file or folder name, and how a version is read from it.

#include <cstddef>
#include <string>
#include <string_view>

namespace hvk {

// Control characters that are not white space are dropped, reserved path characters become "_"
// (a run of them one "_"), white space is trimmed and collapsed, an empty result is
// "untitled", and at most `max_len` code points are kept.
std::string sanitize_folder_name(std::string_view name, std::size_t max_len = 60);

// The first version-looking part of a title ("v1.2.3", "2.1 版", "1.0"), or empty.
std::string extract_version(std::string_view title);

}  // namespace hvk
