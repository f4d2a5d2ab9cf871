#include "backend/platform/posix/detached_spawn.hpp"
#include "backend/platform/shell.hpp"

namespace hvk::platform {

void open_with_default_app(const std::string& target) {
  // The opener would read a leading "-" as an option of its own.
  const std::string argument = target.starts_with('-') ? "./" + target : target;
  spawn_detached(
      {.program = "xdg-open", .arguments = {argument}, .working_dir = {}, .search_path = true});
}

}  // namespace hvk::platform
