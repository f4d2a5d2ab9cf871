#include "backend/platform/files.hpp"

namespace hvk::platform {

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           const std::filesystem::path& temp) {
  try {
    write_file_synced(temp, bytes);
    replace_file(temp, path);
  } catch (...) {
    // A part-written temporary file on a full disk would only keep the disk full. Whatever else
    // stands under that name (a folder, say) is not ours to remove.
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(temp, ec)))
      std::filesystem::remove(temp, ec);
    throw;
  }
}

}  // namespace hvk::platform
