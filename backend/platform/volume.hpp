#pragma once

#include <cstdint>
#include <filesystem>

namespace hvk::platform {

// Bytes the current user may still write on the volume that holds `path`; the path need not
// exist yet. Throws std::filesystem::filesystem_error when the system cannot tell.
std::uintmax_t free_space_for(const std::filesystem::path& path);

}  // namespace hvk::platform
