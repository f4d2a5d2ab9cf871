#include "host/entry/frontend_location.hpp"

#include <filesystem>

#include "backend/core/path_text.hpp"

namespace hvk {

std::string resolve_frontend_url(const AppPaths& paths) {
  const std::filesystem::path index = paths.resource_dir / "frontend" / "dist" / "index.html";
  std::error_code ec;
  if (std::filesystem::is_regular_file(index, ec)) {
    // UTF-8 on every system, so a Windows folder with Chinese in its name survives.
    return path_text(index);
  }
  return std::string(DEV_SERVER_URL);
}

}  // namespace hvk
