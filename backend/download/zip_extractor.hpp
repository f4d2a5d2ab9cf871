#pragma once

// Unpacking an archive into a folder. No member lands outside the folder, nor through a link below
// it; the members' declared sizes must fit on the folder's volume before anything is written; no
// member is written past its declared size; files already there are replaced only once every
// member is whole, so a failed unpack leaves them as they were and takes back what it wrote.
// Members made on Unix keep their execute bits (and nothing else of their recorded mode).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "backend/download/zip_archive.hpp"
#include "backend/download/zip_member_name.hpp"

namespace hvk {

// Bytes that may still be written on the volume that holds a folder.
using FreeSpaceProbe = std::function<std::uintmax_t(const std::filesystem::path&)>;

// The free space an unpack of `declared` bytes asks for: the bytes, a twentieth for the file
// system's own use, and 64 MiB left over for everything else on the volume.
std::uintmax_t unpack_space_needed(std::uintmax_t declared);

struct ExtractOptions {
  // The system's own probe when empty.
  FreeSpaceProbe free_space{};
  // Members inflated at once, each worker with its own handle on the archive; 0: one per core.
  unsigned workers = 0;
};

// Writes every member of `archive` below `folder` (created as needed; existing files are
// replaced). Throws std::runtime_error with the failure's text, TaskAbandoned when `stop` is
// requested between members; either way what was written is removed first and every file that was
// there before is left as it was.
void extract_zip(const ZipArchive& archive, const std::filesystem::path& folder,
                 std::stop_token stop = {}, const ExtractOptions& options = {});

}  // namespace hvk
