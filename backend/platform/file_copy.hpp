#pragma once

#include <filesystem>

namespace hvk::platform {

// Copies a file's content, permissions (attributes on Windows) and modification time to `to`,
// replacing a file that is there. Throws std::filesystem::filesystem_error on failure.
void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace hvk::platform
