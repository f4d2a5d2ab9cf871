#include "backend/core/path_text.hpp"
#include "backend/platform/files.hpp"

namespace hvk::platform {
namespace {

constexpr int MAX_ASIDE_NAMES = 99;

}  // namespace

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                const std::filesystem::path& bak) {
  if (move_without_replacing(path, bak)) return bak;
  for (int n = 1; n <= MAX_ASIDE_NAMES; ++n) {
    const std::filesystem::path candidate = with_name_suffix(bak, "." + std::to_string(n));
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) continue;
    if (move_without_replacing(path, candidate)) return candidate;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
  }
  return std::nullopt;
}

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
