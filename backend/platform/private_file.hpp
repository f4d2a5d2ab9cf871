#pragma once

// Files that hold a secret another program must read in the clear.

#include <filesystem>
#include <string_view>

namespace hvk::platform {

// The line end that text files take on this system: CR LF on Windows, LF elsewhere.
extern const std::string_view kTextLineEnd;

// Writes `bytes` to `path` (created or truncated) so that only the current user may read it:
// mode 0600 on POSIX, also for a file that existed before; on Windows the file takes the access
// rules of its folder. Throws std::filesystem::filesystem_error on failure.
void write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace hvk::platform
