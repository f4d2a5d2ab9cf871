/*
 * Writes a file by way of a temporary sibling, so "key" uses "key.tmp", and tries to remove that
 * sibling if writing fails.
 */
#include "backend/platform/files.hpp"
#include "backend/platform/private_file.hpp"

namespace hvk::platform {

const std::string_view TEXT_LINE_END = "\r\n";

void write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temp = path;
  temp += L".tmp";
  try {
    write_file_atomically(path, bytes, temp);
  } catch (...) {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from replacing the exception being rethrown.
    std::filesystem::remove(temp, ignored);
    throw;
  }
}

}  // namespace hvk::platform
