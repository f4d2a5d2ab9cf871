/*
 * Writes the bytes to a temporary file beside the target, syncs it and renames it over the target,
 * which therefore keeps its old content until the new content is complete.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "backend/platform/posix/file_error.hpp"
#include "backend/platform/private_file.hpp"

namespace hvk::platform {

const std::string_view TEXT_LINE_END = "\n";

namespace {

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno, so EIO is reported for it.
    if (n <= 0) throw_file_error("cannot write", path, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  // The temporary file shares the target's folder because rename cannot cross file systems. A bare
  // "a.txt" has no parent, so "." is used.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // mkostemp creates with O_EXCL and mode 0600: nobody else can have opened it first.
  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // The X's are overwritten in place, so `temp` holds the real name from here on.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw_file_error("cannot create a temporary file for", path, errno);
  try {
    write_all(fd, bytes, temp);
    if (::fsync(fd) != 0) throw_file_error("cannot sync", temp, errno);
    const int closed = ::close(fd);
    if (closed != 0) {
      ::unlink(temp.c_str());
      throw_file_error("cannot close", temp, errno);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // rename() replaces a link at `path` itself, never what it points to.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    // Kept before unlink, which may change errno.
    const int error = errno;
    ::unlink(temp.c_str());
    throw_file_error("cannot replace", path, error);
  }
}

}  // namespace hvk::platform
