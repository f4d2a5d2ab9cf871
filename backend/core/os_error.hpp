#pragma once

// Operating-system failures as the user reads them in a message: the system's own text, then the
// path or paths it concerns.

#include <filesystem>
#include <string>
#include <system_error>

namespace hvk {

// "File exists: '/path'".
std::string os_error_text(const std::error_code& code, const std::filesystem::path& path);
// The same for a file-system exception; "'from' -> 'to'" when it names two paths.
std::string os_error_text(const std::filesystem::filesystem_error& error);

}  // namespace hvk
