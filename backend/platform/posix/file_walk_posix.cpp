/*
 * Lists the regular files below a folder with size and modification time, following no links
 * inside it. walk_files opens the top folder and hands the descriptor to walk, which opens each
 * subfolder relative to its parent's descriptor and appends to one shared vector. Folders that
 * cannot be opened add nothing and raise no error.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "backend/platform/file_walk.hpp"

namespace hvk::platform {
namespace {

// A time 1.5 s before the epoch is held as tv_sec -2 and tv_nsec 500000000; adding one gives -1.
std::int64_t whole_seconds(const struct timespec& when) {
  // Cut toward zero, as a seconds count of the time point is.
  return when.tv_sec < 0 && when.tv_nsec > 0 ? when.tv_sec + 1 : when.tv_sec;
}

// Takes `fd`; entries are named relative to `prefix` ("" or ending in "/").
void walk(int fd, std::string& prefix, std::vector<WalkedFile>& out) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    if (type == DT_LNK) continue;
    struct stat st {};
    // Some file systems report DT_UNKNOWN, so whatever is not already known as a folder is settled
    // by fstatat.
    if (type != DT_DIR) {
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISREG(st.st_mode)) {
        out.push_back(WalkedFile{prefix + name, static_cast<std::uintmax_t>(st.st_size),
                                 whole_seconds(st.st_mtim)});
        continue;
      }
      if (!S_ISDIR(st.st_mode)) continue;
    }
    const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    const std::size_t kept = prefix.size();
    prefix += name;
    prefix += '/';
    walk(child, prefix, out);
    // The prefix is shared by the whole recursion; without this the next sibling would be named
    // under the subfolder just left.
    prefix.resize(kept);
  }
  ::closedir(dir);
}

}  // namespace

std::vector<WalkedFile> walk_files(const std::filesystem::path& folder) {
  std::vector<WalkedFile> files;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return files;
  std::string prefix;
  walk(fd, prefix, files);
  return files;
}

}  // namespace hvk::platform
