#include "backend/platform/files.hpp"

namespace hvk::platform {

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           const std::filesystem::path& temp) {
  write_file_synced(temp, bytes);
  replace_file(temp, path);
}

}  // namespace hvk::platform
