#include "backend/platform/volume.hpp"

namespace hvk::platform {

std::uintmax_t free_space_for(const std::filesystem::path& path) {
  // Mounts nest anywhere below "/", so the volume is that of the nearest folder that exists.
  std::filesystem::path probe = std::filesystem::absolute(path).lexically_normal();
  std::error_code ec;
  while (!std::filesystem::exists(probe, ec) && probe.has_relative_path())
    probe = probe.parent_path();
  return std::filesystem::space(probe).available;
}

}  // namespace hvk::platform
