/*
 * Lists, checks and deletes the backup folders under the backup root. Listing walks the root once
 * and describes each matching folder from its name, its meta.json and the files stored in it; a
 * meta.json that cannot be read still gives a listed backup, with no entries. Deleting first puts
 * the name through accept_backup_name, so nothing is removed for a name that fails its checks.
 */
#include "backend/saves/backup_folders.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backend/core/json.hpp"
#include "backend/core/path_text.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/file_walk.hpp"
#include "backend/saves/restore_targets.hpp"

namespace hvk {
namespace {

// A backup's meta.json as an array; empty when it is missing, unreadable or not an array.
json meta_entries(const std::filesystem::path& folder) {
  std::ifstream in(folder / BACKUP_META_FILE, std::ios::binary);
  if (!in) return json::array();
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  json meta = parse_json_or_discarded(text);
  return meta.is_array() ? meta : json::array();
}

// Entries without text for both are left out.
std::vector<BackedUpFile> restored_files(const json& meta, const RestoreTargets& targets) {
  std::vector<BackedUpFile> files;
  for (const json& entry : meta) {
    const json relpath = member(entry, "relpath");
    const json location = member(entry, "location");
    if (!relpath.is_string() || !location.is_string()) continue;
    // Asked with false, so a file whose Documents folder is lacking here is flagged instead of
    // being given the game root's folder.
    const bool missing = targets.place_of(entry, false).kind == RestorePlace::Kind::FOLDER_MISSING;
    files.push_back(BackedUpFile{.relpath = relpath.get<std::string>(),
                                 .location = location.get<std::string>(),
                                 .folder_missing = missing});
  }
  return files;
}

std::uintmax_t stored_bytes(const std::filesystem::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& file : platform::walk_files(folder)) {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name;
    // "slot/a.sav" gives "a.sav". A meta.json is thus left out at any depth.
    const std::string_view name =
        std::string_view(file.relative).substr(file.relative.rfind('/') + 1);
    if (name != BACKUP_META_FILE) total += file.size;
  }
  return total;
}

std::string created_text(const std::string& name) {
  // The name must start with the prefix, as the listing has checked: "backup-2024-01-02" becomes
  // "2024 01 02".
  std::string text = name.substr(std::string_view(BACKUP_PREFIX).size());
  std::replace(text.begin(), text.end(), '-', ' ');
  return text;
}

}  // namespace

std::optional<std::filesystem::path> accept_backup_name(const std::filesystem::path& backup_root,
                                                        const std::string& text) {
  // Without separators or a colon the name stays one component below the root, and the prefix
  // rules out "..".
  if (text.find_first_of("/\\:") != std::string::npos || !text.starts_with(BACKUP_PREFIX))
    return std::nullopt;
  const auto folder = backup_root / text_path(text);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

std::vector<SaveBackup> list_save_backups(const SavePlaces& places) {
  const auto root = places.backup_root();
  const RestoreTargets targets(places);
  std::vector<SaveBackup> items;
  std::error_code ec;
  // A root that cannot be opened gives an empty list; a later error ends the loop with what was
  // gathered so far.
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    std::error_code type_error;
    if (!name.starts_with(BACKUP_PREFIX) || !it->is_directory(type_error)) continue;
    const json meta = meta_entries(it->path());
    items.push_back(SaveBackup{.name = name,
                               .path = it->path(),
                               .count = meta.size(),
                               .size = stored_bytes(it->path()),
                               .created = created_text(name),
                               .files = restored_files(meta, targets)});
  }
  // The order comes from the name text alone, so it follows time only while the stamp runs from
  // the largest unit to the smallest at fixed widths.
  std::sort(items.begin(), items.end(),
            [](const SaveBackup& a, const SaveBackup& b) { return a.name > b.name; });
  return items;
}

Outcome<> delete_save_backup(const SavePlaces& places, const std::string& name) {
  const auto folder = accept_backup_name(places.backup_root(), name);
  if (!folder) return Failure{FailureKind::NOT_FOUND, BACKUP_NOT_FOUND};
  // Kept apart from ec, so the check below cannot overwrite the reason the removal failed.
  std::error_code removed;
  std::filesystem::remove_all(*folder, removed);
  std::error_code ec;
  // Anything but a clear "not found" means it is still there.
  if (std::filesystem::symlink_status(*folder, ec).type() != std::filesystem::file_type::not_found)
    return Failure{platform::failure_kind_of(removed), "删除备份失败（可能被占用）"};
  return Done{};
}

}  // namespace hvk
