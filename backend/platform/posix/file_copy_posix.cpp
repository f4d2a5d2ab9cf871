#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "backend/platform/file_copy.hpp"

namespace hvk::platform {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& a,
                       const std::filesystem::path& b) {
  throw std::filesystem::filesystem_error(what, a, b,
                                          std::error_code(errno, std::generic_category()));
}

}  // namespace

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat source {};
  if (::stat(from.c_str(), &source) != 0) fail("cannot read", from, to);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  if (::chmod(to.c_str(), source.st_mode & 07777) != 0) fail("cannot set permissions", from, to);
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) fail("cannot set times", from, to);
}

}  // namespace hvk::platform
