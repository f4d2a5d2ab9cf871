#pragma once

#include <filesystem>

namespace hvk {

// The folder "_rw_tmp" beside (not inside) the game's install directory, created with its parents
// at every call. Throws std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path download_temp_folder(const std::filesystem::path& install_dir);

}  // namespace hvk
