/*
 * Builds the page's answers about saves. The listing is appended to one string as finished JSON
 * text, while backups, a new backup and batch results are built as JSON values. Paths held as
 * filesystem paths go through path_text first.
 */
#include "backend/bridge/saves_records.hpp"

#include "backend/core/path_text.hpp"

namespace hvk {

std::string save_listing_wire_text(const SaveListing& listing) {
  std::string out;
  // A rough guess to spare regrowth, not a limit: 1000 items reserve 160064 bytes, and longer text
  // still grows the string.
  out.reserve(64 + listing.items.size() * 160);
  out += R"({"dirs": [)";
  for (std::size_t i = 0; i < listing.dirs.size(); ++i) {
    // The separator goes before every element but the first, so an empty listing gives {"dirs":
    // [], "items": []} with no stray comma.
    if (i > 0) out += ", ";
    append_json_string(out, path_text(listing.dirs[i]));
  }
  out += R"(], "items": [)";
  for (std::size_t i = 0; i < listing.items.size(); ++i) {
    const SaveItem& item = listing.items[i];
    out += i > 0 ? R"(, {"name": )" : R"({"name": )";
    append_json_string(out, item.name);
    out += R"(, "relpath": )";
    append_json_string(out, item.relpath);
    out += R"(, "path": )";
    append_json_string(out, item.path);
    out += R"(, "size": )";
    out += std::to_string(item.size);
    out += R"(, "mtime": )";
    out += std::to_string(item.mtime);
    out += R"(, "location": )";
    append_json_string(out, item.location);
    out += '}';
  }
  out += "]}";
  return out;
}

json save_backups_record(const std::vector<SaveBackup>& backups) {
  json items = json::array();
  for (const SaveBackup& backup : backups) {
    json files = json::array();
    // Every backup gets its own array, so one without files still answers with an empty list
    // instead of null.
    for (const BackedUpFile& file : backup.files)
      files.push_back(json{{"relpath", file.relpath},
                           {"location", file.location},
                           {"folder_missing", file.folder_missing}});
    items.push_back(json{{"name", backup.name},
                         {"path", path_text(backup.path)},
                         {"count", backup.count},
                         {"size", backup.size},
                         {"created", backup.created},
                         {"files", std::move(files)}});
  }
  return json{{"items", std::move(items)}};
}

json backup_made_record(const BackupMade& made) {
  return json{{"ok", true},
              {"created", made.created},
              {"count", made.count},
              {"path", path_text(made.path)}};
}

// The count is reported even when some files failed: two done and one error under "restored" give
// "ok" false, the error list, "restored" 2 and a "kind". Without errors, "error" is null and
// "kind" is absent.
json file_batch_record(const FileBatch& batch, const char* count_key) {
  const bool ok = batch.errors.empty();
  json record{{"ok", ok}, {"error", ok ? json() : json(batch.errors)}, {count_key, batch.done}};
  if (!ok) record["kind"] = to_string(batch.error_kind);
  return record;
}

}  // namespace hvk
