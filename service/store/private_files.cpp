/*
 * Walks the data folder from the top down and sets a mode only where its permission bits differ
 * from the wanted ones, so a repeated run changes nothing.
 */
#include "service/store/private_files.hpp"

namespace hvk::service {
namespace {

namespace fs = std::filesystem;

void tighten(const fs::path& path, fs::perms wanted, fs::perms now) {
  if ((now & fs::perms::mask) != wanted) fs::permissions(path, wanted, fs::perm_options::replace);
}

}  // namespace

void make_private(const fs::path& folder) {
  const fs::file_status top = fs::status(folder);
  if (!fs::is_directory(top)) return;
  tighten(folder, PRIVATE_FOLDER, top.permissions());
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // symlink_status describes the link itself, so a link matches neither branch below.
    const fs::file_status st = entry.symlink_status();
    if (fs::is_directory(st)) {
      tighten(entry.path(), PRIVATE_FOLDER, st.permissions());
    } else if (fs::is_regular_file(st)) {
      tighten(entry.path(), PRIVATE_FILE, st.permissions());
    }
  }
}

}  // namespace hvk::service
