#include "backend/platform/posix/no_replace_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace hvk::platform {
namespace {

int rename_no_replace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

bool exists_without_following(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 || errno != ENOENT;
}

}  // namespace

NoReplaceMoveCalls system_no_replace_move_calls() {
  return {&::link, &rename_no_replace};
}

bool move_without_replacing_with(const std::filesystem::path& from, const std::filesystem::path& to,
                                 const NoReplaceMoveCalls& calls) {
  if (calls.link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return true;
    ::unlink(to.c_str());
    return false;
  }
  if (errno == EEXIST) return false;

  if (calls.rename_no_replace(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // Neither links nor a no-replace rename on this file system: a plain rename after a look,
  // which another program could only beat by creating the very same name in between.
  if (exists_without_following(to.c_str())) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace hvk::platform
