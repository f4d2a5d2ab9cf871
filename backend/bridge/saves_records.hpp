#pragma once

// The saves area's answers as the page reads them.

#include <string>
#include <vector>

#include "backend/core/json.hpp"
#include "backend/saves/backup_folders.hpp"
#include "backend/saves/save_backup.hpp"
#include "backend/saves/save_listing.hpp"

namespace hvk {

// {"dirs": [...], "items": [...]}, written directly in the page's wire form (dump_line) without a
// JSON tree: a listing can hold tens of thousands of items.
std::string save_listing_wire_text(const SaveListing& listing);

// {"items": [...]}, newest first as given.
json save_backups_record(const std::vector<SaveBackup>& backups);

// {"ok": true, "created", "count", "path"}.
json backup_made_record(const BackupMade& made);

// {"ok", "error" (null when none), `count_key`}.
json file_batch_record(const FileBatch& batch, const char* count_key);

}  // namespace hvk
