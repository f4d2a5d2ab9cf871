/*
 * Restores the files of one backup, entry by entry, to the folders their records name. A bad name
 * or an unusable meta.json refuses the whole run; after that, a rejected entry or a file system
 * error is noted and the loop goes on, so a result can hold both restored files and errors. Each
 * file passes two checks before it is copied: RestoreTargets must accept the folder, and
 * restore_destination must accept the relative path inside it.
 */
#include "backend/saves/save_restore.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "backend/core/failure_list.hpp"
#include "backend/core/json.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "backend/core/path_text.hpp"
#include "backend/game/game_folders.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/file_copy.hpp"
#include "backend/platform/text_case.hpp"
#include "backend/saves/backup_folders.hpp"
#include "backend/saves/restore_targets.hpp"

namespace hvk {
namespace {

// Read as Windows would read it, whatever the system: a root, a drive or a ".." anywhere makes the
// relative path unusable. Stricter than POSIX, where "\" and ":" are plain characters.
bool escapes(std::string_view relpath) {
  if (relpath.empty() || is_path_separator(relpath.front())) return true;
  // Catches "C:x" too, which has a drive but no separator after it.
  if (relpath.size() >= 2 && relpath[1] == ':') return true;
  std::size_t start = 0;
  while (start <= relpath.size()) {
    std::size_t end = start;
    while (end < relpath.size() && !is_path_separator(relpath[end]))
      ++end;
    // "a\..\b" is cut into "a", ".." and "b" and fails at the second. Empty components, as in
    // "a//b", are no upward step and pass.
    if (is_parent_step(relpath.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

std::filesystem::path normal_absolute(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // Normalizing works on the text alone and follows no links. If no absolute path can be formed,
  // the path is normalized as given.
  return (ec ? path : absolute).lexically_normal();
}

// Strictly below `root`, component by component.
bool strictly_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  // For root "/g/saves" and path "/g/saves/a.sav" the root runs out and path_at stands on "a.sav",
  // so it is inside. With "/g/saves2/a.sav" the components differ before the root ends, and the
  // root itself leaves path_at at the end.
  const auto [root_end, path_at] =
      std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A trailing separator leaves an empty last component on the root.
  const bool root_done =
      root_end == root.end() || (std::next(root_end) == root.end() && root_end->empty());
  return root_done && path_at != path.end() && !path_at->empty();
}

std::string folded_text(const std::filesystem::path& path) {
  return platform::lower_case(path_text(path));
}

// A folder on the way to the file, not the file's own name.
bool lies_in_saves_folder(const std::filesystem::path& file) {
  const auto folder = file.parent_path();
  return std::any_of(folder.begin(), folder.end(),
                     [](const std::filesystem::path& c) { return c == "saves"; });
}

std::optional<std::string> read_meta(const std::filesystem::path& file, std::string& error) {
  // Cleared first, so that a value left by an earlier call is not taken for the reason the open
  // failed; EIO stands in when none is set.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int code = errno != 0 ? errno : EIO;
    error = platform::error_text(std::error_code(code, std::generic_category()), file);
    return std::nullopt;
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Reaching the end of the file does not set bad, so this catches real read errors and not an
  // empty file.
  if (in.bad()) {
    error = platform::error_text(std::make_error_code(std::errc::io_error), file);
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> nonempty_text(const json& entry, std::string_view key) {
  const json value = member(entry, key);
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

RestoreDestination restore_destination(std::string_view relpath,
                                       const std::filesystem::path& target_root,
                                       const std::filesystem::path& backup_root) {
  // Built before the checks, because a refused path is still shown in the message.
  std::filesystem::path joined = target_root / text_path(relpath);
  joined.make_preferred();
  // Starts as unsafe, and each failed check returns it so; a new check belongs above the line that
  // sets safe.
  RestoreDestination destination{joined, false};
  if (escapes(relpath) || text_path(relpath).has_root_path()) return destination;
  // The checks below compare whole components or text from the start, so they need absolute paths
  // without "." or ".." steps.
  const auto dst = normal_absolute(joined);
  if (!strictly_inside(dst, normal_absolute(target_root))) return destination;
  // Lower-cased on both sides, so a difference in case does not hide that the file would land in
  // the backup root.
  if (folded_text(dst).starts_with(folded_text(normal_absolute(backup_root)))) return destination;
  if (!lies_in_saves_folder(dst)) return destination;
  destination.safe = true;
  return destination;
}

Outcome<FileBatch> restore_save_backup(const SavePlaces& places, const std::string& name,
                                       bool missing_into_game) {
  const auto backup_root = places.backup_root();
  const auto folder = accept_backup_name(backup_root, name);
  if (!folder) return Failure{FailureKind::NOT_FOUND, BACKUP_NOT_FOUND};

  std::string read_error;
  // Unlike the listing, which shows a backup with a broken meta.json as having no entries, a
  // restore stops here with the reason.
  const auto text = read_meta(*folder / BACKUP_META_FILE, read_error);
  if (!text) return Failure{FailureKind::CORRUPT, "备份信息损坏：" + read_error};
  json meta;
  try {
    meta = parse_json(*text);
  } catch (const json::exception& e) {
    return Failure{FailureKind::CORRUPT, std::string("备份信息损坏：") + e.what()};
  }
  // An empty array is refused too, so a run that had nothing to do is not reported as a success.
  if (!meta.is_array() || meta.empty()) return Failure{FailureKind::CORRUPT, "备份信息为空或损坏"};

  const RestoreTargets targets(places);
  // One copy per target folder, so the folders of a run of files are opened once.
  std::map<std::filesystem::path, platform::TreeCopy> copies;
  FailureList errors;
  std::int64_t restored = 0;
  std::int64_t folder_missing = 0;
  for (const auto& entry : meta) {
    const auto relpath = nonempty_text(entry, "relpath");
    if (!entry.is_object() || !relpath || !nonempty_text(entry, "origin")) {
      errors.add(FailureKind::CORRUPT, "备份条目缺少路径信息");
      continue;
    }
    const auto place = targets.place_of(entry, missing_into_game);
    if (place.kind == RestorePlace::Kind::UNKNOWN) {
      errors.add(FailureKind::NOT_FOUND,
                 "无法确定 " + nonempty_text(entry, "name").value_or(*relpath) + " 的恢复位置");
      continue;
    }
    if (place.kind == RestorePlace::Kind::FOLDER_MISSING) {
      // Only counted here; one message after the loop covers them all instead of one per file.
      ++folder_missing;
      continue;
    }
    // Worked out for a REFUSED place as well, whose folder is the recorded one, so the message
    // shows where the file would have gone.
    const auto destination = restore_destination(*relpath, place.folder, backup_root);
    if (place.kind != RestorePlace::Kind::TARGET || !destination.safe) {
      errors.add(FailureKind::DENIED, "拒绝恢复不安全路径：" + path_text(destination.path));
      continue;
    }
    try {
      // try_emplace builds the TreeCopy from the backup folder to the target only when the target
      // is new; later entries for that folder reuse it.
      auto& copy = copies.try_emplace(place.folder, *folder, place.folder).first->second;
      copy.copy(text_path(*relpath));
      // Reached only when copy did not throw, so done counts finished files.
      ++restored;
    } catch (const std::filesystem::filesystem_error& e) {
      errors.add(platform::failure_kind_of(e),
                 "恢复 " + *relpath + " 失败：" + platform::error_text(e));
    }
  }
  // Added last, so error_kind, which tells of the first failure, is NOT_FOUND for this reason only
  // when no entry failed before.
  if (folder_missing > 0)
    errors.add(FailureKind::NOT_FOUND, "这台电脑上没有「我的文档」中的存档目录，原在那里的 " +
                                           std::to_string(folder_missing) + " 个存档未恢复");
  get_logger(logger_names::BRIDGE)->info("从备份 {} 恢复了 {} 个存档", name, restored);

  const FailureKind kind = errors.kind();
  return FileBatch{.done = restored, .errors = errors.take_text(), .error_kind = kind};
}

}  // namespace hvk
