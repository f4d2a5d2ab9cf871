#include "backend/platform/file_mode.hpp"

namespace hvk::platform {

void add_execute_bits(const std::filesystem::path& path, unsigned bits) {
  namespace fs = std::filesystem;
  const fs::perms current = fs::status(path).permissions();
  // Read permission follows the user's umask, so an execute bit is only given where reading is.
  const auto given = [&](fs::perms execute, fs::perms read) {
    return (static_cast<unsigned>(execute) & bits) != 0 && (current & read) != fs::perms::none
               ? execute
               : fs::perms::none;
  };
  const fs::perms add = given(fs::perms::owner_exec, fs::perms::owner_read) |
                        given(fs::perms::group_exec, fs::perms::group_read) |
                        given(fs::perms::others_exec, fs::perms::others_read);
  if (add != fs::perms::none && (current & add) != add)
    fs::permissions(path, add, fs::perm_options::add);
}

}  // namespace hvk::platform
