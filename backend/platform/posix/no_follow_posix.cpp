/*
 * Tells what lies at a path and creates new files, in both cases without following a link in the
 * path's last part. NewFile owns its descriptor from construction until close() or destruction.
 * Calling close() is how a late write error is learned of, since the destructor ignores it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "backend/platform/no_follow.hpp"
#include "backend/platform/posix/file_error.hpp"

namespace hvk::platform {
EntryType entry_type(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Only ENOENT counts as an answer; other failures, such as a denied folder, throw.
    if (errno == ENOENT) return EntryType::MISSING;
    throw_file_error("cannot look at", path);
  }
  if (S_ISLNK(st.st_mode)) return EntryType::LINK;
  if (S_ISDIR(st.st_mode)) return EntryType::FOLDER;
  if (S_ISREG(st.st_mode)) return EntryType::FILE;
  return EntryType::OTHER;
}

NewFile::NewFile(std::filesystem::path path) : path_(std::move(path)) {
  // O_EXCL refuses any name that exists, a dangling link included.
  handle_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (handle_ < 0) throw_file_error("cannot create", path_);
}

NewFile::~NewFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void NewFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw_file_error("cannot write", path_, n < 0 ? errno : EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void NewFile::close() {
  // handle_ becomes -1 before the result is tested, so the destructor does not close the number
  // again if this throws.
  if (::close(static_cast<int>(std::exchange(handle_, -1))) != 0)
    throw_file_error("cannot write", path_);
}

}  // namespace hvk::platform
