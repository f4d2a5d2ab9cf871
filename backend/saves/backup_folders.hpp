#pragma once

// The backup folders directly inside the backup root: listing, accepting a name the page sends,
// deleting.

#include <filesystem>
#include <optional>

#include "backend/core/json.hpp"
#include "backend/saves/save_places.hpp"

namespace hvk {

inline constexpr const char* BACKUP_PREFIX = "backup-";
inline constexpr const char* BACKUP_META_FILE = "meta.json";
inline constexpr const char* BACKUP_NOT_FOUND = "备份不存在";

// The folder a backup name stands for: only a single path component beginning with "backup-"
// that names an existing folder directly inside the backup root.
std::optional<std::filesystem::path> accept_backup_name(const std::filesystem::path& backup_root,
                                                        const json& name);

// {"items": [...]}, newest first.
json list_save_backups(const SavePlaces& places);

// {"ok"} or {"ok": false, "error"}.
json delete_save_backup(const SavePlaces& places, const json& name);

}  // namespace hvk
