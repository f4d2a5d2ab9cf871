/*
 * Both functions move a task's finished file to its final place and turn filesystem errors into
 * KindedError, which carries a failure kind beside the text. One replaces the target in a single
 * step; the other picks the name itself and can cross volumes.
 */
#include "backend/download/file_placement.hpp"

#include <stdexcept>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/download/link_name.hpp"
#include "backend/download/task_errors.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/files.hpp"

namespace hvk {

void move_into_place(const std::filesystem::path& dest, const std::filesystem::path& target) {
  try {
    platform::replace_file(dest, target);
  } catch (const std::filesystem::filesystem_error& e) {
    throw KindedError(platform::failure_kind_of(e.code()), "文件保存失败：" + file_error_text(e));
  }
}

void store_non_zip(const DownloadTask& task, const std::filesystem::path& folder) {
  const std::string name = pick_original_name(task.final_url(), task.url());
  // With no usable link name, a `dest` of "a.zip" is stored as "a".
  const std::filesystem::path target =
      folder / (name.empty() ? task.dest().stem() : text_path(name));
  try {
    // symlink_status looks at the link itself, so a dangling link also counts as present and is
    // removed, not followed.
    if (std::filesystem::exists(std::filesystem::symlink_status(target)))
      std::filesystem::remove(target);
    std::error_code renamed;
    std::filesystem::rename(task.dest(), target, renamed);
    // Every rename error leads here, not just a change of volume; if the copy fails too, its error
    // is the one reported, and the downloaded file stays.
    if (renamed) {
      // Another volume: copy, then drop the original.
      std::filesystem::copy_file(task.dest(), target);
      std::filesystem::remove(task.dest());
    }
  } catch (const std::filesystem::filesystem_error& e) {
    throw KindedError(platform::failure_kind_of(e.code()),
                      "非 zip 文件保存失败：" + file_error_text(e));
  }
}

}  // namespace hvk
