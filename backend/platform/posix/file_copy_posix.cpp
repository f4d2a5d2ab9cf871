/*
 * Copies a file's bytes, then its permissions, then its times, either by whole paths or below two
 * roots without following links. For the second way each TreeSide walks down from its root's
 * descriptor one folder at a time and keeps the last one open, so consecutive files with the same
 * parent skip the walk. TreeCopy::copy() checks the path and opens the source before the other
 * side may make folders. The state kept between calls has no lock, so one TreeCopy serves one
 * thread at a time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "backend/platform/file_copy.hpp"
#include "backend/platform/posix/file_error.hpp"

namespace hvk::platform {
namespace {

// Sole owner of a descriptor, closed on destruction; -1 means it holds none. Moving leaves the
// source at -1, so no descriptor is closed twice.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes now, so that a failed close of a written file is seen; errno holds the failure.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_ = -1;
};

// A folder below `at` by name, never through a link: a link answers ELOOP.
int open_folder(int at, const char* name) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return fd;
  if (errno == ENOTDIR) {
    // O_DIRECTORY answers a link with ENOTDIR; tell the two apart.
    struct stat st {};
    // fstatat() may change errno itself, so both branches set it again.
    if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      errno = ELOOP;
    else
      errno = ENOTDIR;
  }
  return -1;
}

// Moves the file's bytes in the kernel where it can, by reading and writing elsewhere.
bool copy_bytes(int in, int out) {
  bool in_kernel = true;
  while (in_kernel) {
    // Null offsets make the call advance both files' own positions, so the loop below carries on
    // where the kernel stopped.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These codes say that the kernel cannot copy between this pair of files; others, such as
    // ENOSPC, are real failures.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    in_kernel = false;
  }
  std::array<char, 128 * 1024> buffer;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // One write may take less than asked: of 131072 bytes read, 100000 written leaves 31072 for
    // the next round.
    for (ssize_t done = 0; done < n;) {
      const ssize_t written =
          ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += written;
    }
  }
}

}  // namespace

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat source {};
  if (::stat(from.c_str(), &source) != 0) throw_file_error("cannot read", from, to);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  if (::chmod(to.c_str(), source.st_mode & 07777) != 0)
    throw_file_error("cannot set permissions", from, to);
  // Set last, since writing the content changes the modification time.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
    throw_file_error("cannot set times", from, to);
}

// One side of a copy: its root and the folder below it that the last file went through.
class TreeSide {
 public:
  TreeSide(const std::filesystem::path& root, bool make) : root_(root), make_(make) {}

  // The open folder `parent` below the root, made on the way when this side makes folders;
  // -1 with errno set otherwise.
  int folder(const std::filesystem::path& parent) {
    // A file directly in the root has an empty parent, which equals the initial at_path_; testing
    // at_ first keeps an unopened folder from matching.
    if (at_ && parent == at_path_) return at_.get();
    at_.reset();
    if (!root_fd_ && !open_root()) return -1;
    Fd current;
    int fd = root_fd_.get();
    for (const auto& component : parent) {
      const std::string& name = component.native();
      if (name.empty() || name == ".") continue;
      int next = open_folder(fd, name.c_str());
      if (next < 0 && errno == ENOENT && make_) {
        // EEXIST means that the name appeared since the failed open; opening it again still
        // refuses a link.
        if (::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
        next = open_folder(fd, name.c_str());
      }
      if (next < 0) return -1;
      // Closes the previous step's folder, if any, which is not needed once the next is open; the
      // root stays open in root_fd_.
      current = Fd(next);
      fd = next;
    }
    // Without a step to walk, at_ gets a duplicate, so that resetting it later leaves root_fd_
    // open.
    if (!current) current = Fd(::dup(root_fd_.get()));
    if (!current) return -1;
    at_path_ = parent;
    at_ = std::move(current);
    return at_.get();
  }

 private:
  bool open_root() {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make_) {
      std::error_code ec;
      std::filesystem::create_directories(root_, ec);
      fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    root_fd_ = Fd(fd);
    return fd >= 0;
  }

  std::filesystem::path root_;
  bool make_;
  Fd root_fd_;
  std::filesystem::path at_path_;
  Fd at_;
};

struct TreeCopy::Open {
  TreeSide from;
  TreeSide to;
};

// Opens and makes nothing yet; the first copy() does. open_ is declared after the roots, so it
// reads them already filled.
TreeCopy::TreeCopy(std::filesystem::path from_root, std::filesystem::path to_root)
    : from_root_(std::move(from_root)),
      to_root_(std::move(to_root)),
      open_(std::make_unique<Open>(Open{TreeSide(from_root_, false), TreeSide(to_root_, true)})) {}

TreeCopy::~TreeCopy() = default;

void TreeCopy::copy(const std::filesystem::path& relative) {
  const auto from = from_root_ / relative;
  const auto to = to_root_ / relative;
  const std::string name = relative.filename().native();
  // Whole components are compared: "a/../b" is refused, "a..b" passes.
  const bool climbs = std::any_of(relative.begin(), relative.end(),
                                  [](const std::filesystem::path& c) { return c == ".."; });
  if (relative.has_root_path() || climbs || name.empty() || name == ".")
    throw_file_error("cannot copy", from, to, EINVAL);
  const auto parent = relative.parent_path();

  const int from_folder = open_->from.folder(parent);
  if (from_folder < 0) throw_file_error("cannot read", from, to);
  // O_NONBLOCK on both ends: a pipe put in a file's place must not stall the copy.
  Fd in(::openat(from_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) throw_file_error("cannot read", from, to);
  struct stat source {};
  if (::fstat(in.get(), &source) != 0) throw_file_error("cannot read", from, to);
  if (!S_ISREG(source.st_mode)) throw_file_error("cannot read", from, to, EINVAL);

  const int to_folder = open_->to.folder(parent);
  if (to_folder < 0) throw_file_error("cannot write", from, to);
  // A new file is open to its owner alone until the content is complete and the source's mode is
  // set.
  Fd out(::openat(to_folder, name.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!out) throw_file_error("cannot write", from, to);
  if (!copy_bytes(in.get(), out.get())) throw_file_error("cannot copy", from, to);
  if (::fchmod(out.get(), source.st_mode & 07777) != 0)
    throw_file_error("cannot set permissions", from, to);
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (::futimens(out.get(), times) != 0) throw_file_error("cannot set times", from, to);
  // A write failure may surface only at closing, so the copy counts as done after this.
  if (!out.close()) throw_file_error("cannot write", from, to);
}

}  // namespace hvk::platform
