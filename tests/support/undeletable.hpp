#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace hvk::test {

// Keeps a file from being removed or rewritten while it lives, so failures of the real file
// system can be tested: for a normal user by a read-only folder around it, for root (whom
// permissions do not stop) by the file system's immutable flag. `usable()` is false where neither
// works.
class Undeletable {
 public:
  explicit Undeletable(std::filesystem::path file) : file_(std::move(file)) {
    if (::geteuid() != 0) {
      std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
      std::filesystem::permissions(file_, std::filesystem::perms::owner_read);
      usable_ = true;
      return;
    }
    usable_ = set_immutable(true);
  }
  ~Undeletable() {
    if (!usable_) return;
    if (::geteuid() == 0) {
      set_immutable(false);
      return;
    }
    std::error_code ec;
    std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::permissions(file_, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
  }
  Undeletable(const Undeletable&) = delete;
  Undeletable& operator=(const Undeletable&) = delete;

  bool usable() const { return usable_; }

 private:
  bool set_immutable(bool on) {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::filesystem::path file_;
  bool usable_ = false;
};

}  // namespace hvk::test
