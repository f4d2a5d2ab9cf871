#pragma once

#include <filesystem>

namespace hvk::platform {

// Full path of the running executable.
std::filesystem::path executable_path();

// The user's home folder.
std::filesystem::path home_dir();

// The per-user folder for application data that must not travel with the program
// ($XDG_DATA_HOME or ~/.local/share on POSIX, %LOCALAPPDATA% on Windows).
std::filesystem::path user_data_dir(const std::filesystem::path& home);

}  // namespace hvk::platform
