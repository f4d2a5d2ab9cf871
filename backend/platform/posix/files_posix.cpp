/*
 * Reads and writes whole files through descriptors and renames them, turning failed calls into
 * exceptions that carry the path and errno. move_without_replacing differs: it reports a move that
 * did not happen by returning false.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "backend/platform/files.hpp"
#include "backend/platform/posix/file_error.hpp"
#include "backend/platform/posix/no_replace_move.hpp"

namespace hvk::platform {
std::string read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_file_error("cannot open for reading", path);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, which throw_file_error reads as its default argument, so the
      // code from read is put back first.
      const int saved = errno;
      ::close(fd);
      errno = saved;
      throw_file_error("cannot read", path);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw_file_error("cannot open for writing", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
      throw_file_error("cannot write", path);
    }
    // write may take fewer bytes than asked: if 4 of 10 are taken, the next call starts at offset
    // 4 and asks for 6.
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    throw_file_error("cannot sync", path);
  }
  if (::close(fd) != 0) throw_file_error("cannot close", path);
}

// rename swaps the name in one step, so `to` is never seen half-written. Both paths must lie on
// one file system, or this throws with EXDEV.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw_file_error("cannot rename", from, to);
}

bool move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return move_without_replacing_with(from, to, system_no_replace_move_calls());
}

}  // namespace hvk::platform
