#include "backend/platform/detached_launch.hpp"
#include "backend/platform/posix/detached_spawn.hpp"

namespace hvk::platform {

void launch_detached(const DetachedLaunch& launch) {
  // The child changes its folder before exec, so a relative program path would miss.
  spawn_detached({.program = std::filesystem::absolute(launch.executable).string(),
                  .arguments = launch.arguments,
                  .working_dir = launch.working_dir});
}

}  // namespace hvk::platform
