#pragma once

#include <filesystem>

#include "backend/core/outcome.hpp"

namespace hvk {

// The folder of partial downloads, created with its parents at every call: "_rw_tmp" beside (not
// inside) the game's install directory, or inside it where the folder above cannot hold one (a
// parent the user may not write to, such as a USB stick's root). Refused, in the user's words, when
// neither can be made.
Outcome<std::filesystem::path> download_temp_folder(const std::filesystem::path& install_dir);

}  // namespace hvk
