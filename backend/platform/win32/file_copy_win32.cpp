#include <windows.h>

#include "backend/platform/file_copy.hpp"

namespace hvk::platform {

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
  // CopyFileW keeps the attributes and the last-write time.
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
    throw std::filesystem::filesystem_error(
        "cannot copy", from, to,
        std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

}  // namespace hvk::platform
