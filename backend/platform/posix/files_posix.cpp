#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "backend/platform/files.hpp"

namespace hvk::platform {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& a,
                       const std::filesystem::path& b = {}) {
  const std::error_code ec(errno, std::generic_category());
  if (b.empty()) throw std::filesystem::filesystem_error(what, a, ec);
  throw std::filesystem::filesystem_error(what, a, b, ec);
}

}  // namespace

void write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot open for writing", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      fail("cannot write", path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fail("cannot sync", path);
  }
  if (::close(fd) != 0) fail("cannot close", path);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) fail("cannot rename", from, to);
}

bool move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // link() refuses an existing target, which makes the no-replace rule atomic.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

}  // namespace hvk::platform
