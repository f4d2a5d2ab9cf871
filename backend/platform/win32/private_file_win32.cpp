#include "backend/platform/files.hpp"
#include "backend/platform/private_file.hpp"

namespace hvk::platform {

const std::string_view kTextLineEnd = "\r\n";

void write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  write_file_synced(path, bytes);
}

}  // namespace hvk::platform
