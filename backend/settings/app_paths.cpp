/*
 * Fills AppPaths from a given folder or from the kind of build, which HALVIK_PACKAGED settles at
 * compile time; app_dir and resource_dir get the same folder each time.
 */
#include "backend/settings/app_paths.hpp"

#include "backend/platform/system.hpp"

namespace hvk {

AppPaths AppPaths::under(const std::filesystem::path& app_dir, const std::filesystem::path& home) {
  return AppPaths{app_dir, app_dir, home, false};
}

AppPaths AppPaths::detect() {
#ifdef HALVIK_PACKAGED
  const std::filesystem::path dir = platform::executable_path().parent_path();
  return AppPaths{dir, dir, platform::home_dir(), true};
#else
  const std::filesystem::path root{HALVIK_SOURCE_ROOT};
  return AppPaths{root, root, platform::home_dir(), false};
#endif
}

}  // namespace hvk
