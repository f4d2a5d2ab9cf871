#pragma once

// Files that hold a secret another program must read in the clear.

#include <filesystem>
#include <string_view>

namespace hvk::platform {

// The line end that text files take on this system: CR LF on Windows, LF elsewhere.
extern const std::string_view TEXT_LINE_END;

// Replaces `path` by a file holding `bytes` that only the current user may read. POSIX: a
// temporary file beside it, created exclusively with mode 0600, synced and renamed over `path` in
// one step, so a link at `path` is replaced and never written through, and no other user ever
// gets the file open; the temporary file is removed on failure. Windows: written beside it and
// renamed over it, taking the access rules of its folder. Throws
// std::filesystem::filesystem_error on failure.
void write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace hvk::platform
