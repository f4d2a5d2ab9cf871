#include "host/entry/frontend_location.hpp"

#include <filesystem>

namespace hvk {

std::string resolve_frontend_url(const AppPaths& paths) {
  const std::filesystem::path index = paths.resource_dir / "frontend" / "dist" / "index.html";
  std::error_code ec;
  if (std::filesystem::is_regular_file(index, ec)) return index.string();
  return std::string(kDevServerUrl);
}

}  // namespace hvk
