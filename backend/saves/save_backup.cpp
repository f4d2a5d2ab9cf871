/*
 * Copies the selected saves into a fresh folder and writes meta.json, which a later restore reads.
 * backup_saves lists the saves, narrows them to the selection and looks for clashes before it
 * touches the disk with a new folder. From then on a failure that is caught removes the folder
 * again, so a half-made backup is not left behind if that removal succeeds.
 */
#include "backend/saves/save_backup.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "backend/core/json.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/file_copy.hpp"
#include "backend/platform/files.hpp"
#include "backend/platform/text_case.hpp"
#include "backend/saves/backup_folders.hpp"

namespace hvk {
namespace {

// The items the page selected; all of them for no selection.
std::optional<std::vector<SaveItem>> select(std::vector<SaveItem> items,
                                            const std::optional<std::vector<std::string>>& paths) {
  if (!paths) return items;
  // Items keep the listing's order and appear once however often a path is asked for. Unknown
  // paths are dropped silently as long as at least one other matches.
  const std::set<std::string> wanted(paths->begin(), paths->end());
  std::vector<SaveItem> selected;
  for (auto& item : items) {
    if (wanted.contains(item.path)) selected.push_back(std::move(item));
  }
  if (selected.empty()) return std::nullopt;
  return selected;
}

// The relative path of a save, "/"-separated, as a path of this system.
std::filesystem::path relative_path(const std::string& relpath) {
  std::filesystem::path path;
  // For "a/b.sav" the first slash is at 1, giving "a"; the next search finds none, so min takes
  // the length 7, giving "b.sav", and start becomes 8, which ends the loop.
  for (std::size_t start = 0; start <= relpath.size();) {
    const std::size_t slash = std::min(relpath.find('/', start), relpath.size());
    path /= text_path(std::string_view(relpath).substr(start, slash - start));
    start = slash + 1;
  }
  return path;
}

// The files come straight from the listing's own look at them: nothing is listed or looked up
// again, and each saves folder's subfolders are opened once for a run of files.
void copy_into(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& dirs,
               const std::vector<SaveItem>& selected) {
  // One slot per saves folder, indexed by SaveItem::folder and filled on first use, so folders
  // without a selected file get no TreeCopy.
  std::vector<std::unique_ptr<platform::TreeCopy>> copies(dirs.size());
  json meta = json::array();
  for (const auto& item : selected) {
    auto& copy = copies.at(item.folder);
    if (!copy) copy = std::make_unique<platform::TreeCopy>(dirs[item.folder], folder);
    copy->copy(relative_path(item.relpath));
    // restore_save_backup rejects an entry without text for relpath and origin, and RestoreTargets
    // reads location to tell a Documents save; renaming a key breaks existing backups.
    meta.push_back(json{{"name", item.name},
                        {"relpath", item.relpath},
                        {"location", item.location},
                        {"origin", item.path}});
  }
  // Written after the last copy, so it lists no file whose copy threw.
  platform::write_file_synced(folder / BACKUP_META_FILE, dump_file(meta));
}

}  // namespace

std::optional<std::string> backup_clash(const std::vector<SaveItem>& selected) {
  std::map<std::string, const SaveItem*> taken;
  for (const auto& item : selected) {
    // Only a top-level meta.json clashes: "slot/meta.json" has a different key and lands in its
    // own subfolder.
    const std::string key = platform::lower_case(item.relpath);
    if (key == BACKUP_META_FILE)
      return "存档 " + item.relpath + " 与备份信息文件 meta.json 同名，无法备份";
    // emplace keeps the earlier item, so the message can name both: "Slot/A.sav" and "slot/a.sav"
    // share the key "slot/a.sav". The pointers stay valid because selected is not changed here.
    const auto [it, fresh] = taken.emplace(key, &item);
    if (!fresh)
      return "所选存档中 " + it->second->path + " 与 " + item.path +
             " 的相对路径相同，同一个备份只能保存其中一个，请分开备份";
  }
  return std::nullopt;
}

Outcome<BackupMade> backup_saves(const SavePlaces& places,
                                 const std::optional<std::vector<std::string>>& paths,
                                 std::chrono::system_clock::time_point now) {
  auto listing = list_saves(places);
  if (listing.items.empty()) return Failure{FailureKind::NOT_FOUND, "没有可备份的存档"};
  // Moves out the items only; listing.dirs stays whole, and copy_into needs it for the folder
  // indexes.
  const auto selected = select(std::move(listing.items), paths);
  if (!selected) return Failure{FailureKind::NOT_FOUND, "所选存档不存在"};
  if (const auto clash = backup_clash(*selected)) return Failure{FailureKind::DENIED, *clash};

  const std::string name = BACKUP_PREFIX + format_local_time(now, BACKUP_TIME_FORMAT);
  const auto folder = places.backup_root() / name;
  std::error_code ec;
  // A folder that is already there belongs to another backup: it is neither used nor removed.
  if (!std::filesystem::create_directory(folder, ec)) {
    // create_directory returns false without an error when the folder exists, so an error is
    // supplied to report.
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    return Failure{platform::failure_kind_of(ec), "备份失败：" + platform::error_text(ec, folder)};
  }
  try {
    copy_into(folder, listing.dirs, *selected);
  } catch (const std::filesystem::filesystem_error& e) {
    std::error_code ignored;
    // A failed clean-up is ignored so that the message keeps the cause of the failed backup.
    std::filesystem::remove_all(folder, ignored);
    return Failure{platform::failure_kind_of(e), "备份失败：" + platform::error_text(e)};
  } catch (const std::exception& e) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return Failure{platform::failure_kind_of(e), std::string("备份失败：") + e.what()};
  }
  get_logger(logger_names::BRIDGE)
      ->info("已备份 {} 个存档到 {}", selected->size(), path_text(folder));
  return BackupMade{.created = name, .count = selected->size(), .path = folder};
}

}  // namespace hvk
