#pragma once

// Every regular file below a folder with its size and time, from one look at each file. Links are
// neither followed nor listed, so a walk never leaves the folder and never runs in circles.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hvk::platform {

struct WalkedFile {
  std::string relative;  // UTF-8, below the walked folder, components joined by "/"
  std::uintmax_t size = 0;
  std::int64_t mtime = 0;  // whole seconds since the Unix epoch, fraction dropped
};

// Depth first in the order the system lists each folder, a folder's contents right after it.
// Whatever cannot be listed or read is left out; a missing folder gives nothing.
std::vector<WalkedFile> walk_files(const std::filesystem::path& folder);

}  // namespace hvk::platform
