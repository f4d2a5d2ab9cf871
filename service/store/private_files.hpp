#pragma once

// The data folder is for the service's user alone: the database, its WAL and SHM files and the
// mod files hold accounts and uploads. make_private tightens a folder made before (0700 for it
// and every folder in it, 0600 for every file); links are left alone, never followed.

#include <filesystem>

namespace hvk::service {

inline constexpr std::filesystem::perms PRIVATE_FOLDER = std::filesystem::perms::owner_all;
inline constexpr std::filesystem::perms PRIVATE_FILE =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// Nothing to do when `folder` does not exist yet; throws std::filesystem::filesystem_error when
// a mode cannot be changed.
void make_private(const std::filesystem::path& folder);

}  // namespace hvk::service
