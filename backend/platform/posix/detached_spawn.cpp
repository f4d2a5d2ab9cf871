#include "backend/platform/posix/detached_spawn.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "backend/platform/posix/spawn_setup.hpp"

namespace hvk::platform {

void spawn_detached(const DetachedSpawn& spawn) {
  SpawnSetup setup(spawn.program);
  setup.set_streams(-1);
  setup.set_working_dir(spawn.working_dir);
  const pid_t pid = setup.start(spawn.program, spawn.arguments, spawn.search_path);
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace hvk::platform
