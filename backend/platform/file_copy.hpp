#pragma once

#include <filesystem>
#include <memory>

namespace hvk::platform {

// Copies a file's content, permissions (attributes on Windows) and modification time to `to`,
// replacing a file that is there. Throws std::filesystem::filesystem_error on failure.
void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies files from below one folder to the same relative paths below another, with content,
// permissions (attributes on Windows) and times, replacing a file that is there and making missing
// folders on the way. The two roots are the caller's and are taken as they are; below them no link
// is followed, read through, written through or made: a link met on either side fails that file
// with the system's "stopped at a link" error. Folders reached once are kept open for the next
// file, so a run of files in one folder costs no more than copying them one by one.
class TreeCopy {
 public:
  // `to_root` is made, with its parents, when it is missing.
  TreeCopy(std::filesystem::path from_root, std::filesystem::path to_root);
  ~TreeCopy();
  TreeCopy(const TreeCopy&) = delete;
  TreeCopy& operator=(const TreeCopy&) = delete;

  // `relative` holds no root and no ".." step. Throws std::filesystem::filesystem_error naming
  // both full paths.
  void copy(const std::filesystem::path& relative);

 private:
  struct Open;
  std::filesystem::path from_root_;
  std::filesystem::path to_root_;
  std::unique_ptr<Open> open_;
};

}  // namespace hvk::platform
