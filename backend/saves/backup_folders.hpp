#pragma once

// The backup folders directly inside the backup root: listing, accepting a name the page sends,
// deleting.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/core/outcome.hpp"
#include "backend/saves/save_places.hpp"

namespace hvk {

inline constexpr const char* BACKUP_PREFIX = "backup-";
inline constexpr const char* BACKUP_META_FILE = "meta.json";
inline constexpr const char* BACKUP_NOT_FOUND = "备份不存在";

// The folder a backup name stands for: only a single path component beginning with "backup-"
// that names an existing folder directly inside the backup root.
std::optional<std::filesystem::path> accept_backup_name(const std::filesystem::path& backup_root,
                                                        const std::string& name);

// A file a restore would write, so the page can name the saves it replaces.
struct BackedUpFile {
  std::string relpath;
  std::string location;
  // It came from a Documents saves folder and this machine has none to restore it to.
  bool folder_missing = false;

  bool operator==(const BackedUpFile&) const = default;
};

struct SaveBackup {
  std::string name;
  std::filesystem::path path;
  std::size_t count = 0;            // entries in its meta.json
  std::uintmax_t size = 0;          // bytes stored, meta.json left out
  std::string created;              // the time stamp of its name, blanks for dashes
  std::vector<BackedUpFile> files;  // entries that name both a relpath and a location
};

// Newest first.
std::vector<SaveBackup> list_save_backups(const SavePlaces& places);

Outcome<> delete_save_backup(const SavePlaces& places, const std::string& name);

}  // namespace hvk
