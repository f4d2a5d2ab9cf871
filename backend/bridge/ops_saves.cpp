#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/bridge/saves_records.hpp"
#include "backend/saves/saves_service.hpp"

namespace hvk {
namespace {

// A selection of saves to back up: none (all of them) when the page gives nothing; a value that
// is no list selects nothing.
std::optional<std::vector<std::string>> backup_selection(const json& paths) {
  if (!truthy(paths)) return std::nullopt;
  return strings_of(paths);
}

}  // namespace

void register_saves_operations(OperationTable& table, const SavesService& saves) {
  table.add_wire("list_saves", {}, [&saves](const CallArgs&) {
    return WireAnswer{save_listing_wire_text(saves.list())};
  });
  table.add("backup_saves", {{"paths", nullptr}}, [&saves](const CallArgs& a) {
    return outcome_record(saves.back_up(backup_selection(a[0])), backup_made_record);
  });
  table.add("list_save_backups", {},
            [&saves](const CallArgs&) { return save_backups_record(saves.backups()); });
  // Only a real true sends saves whose Documents folder is missing into the game's own.
  table.add("restore_save_backup", {"name", {"missing_into_game", false}},
            [&saves](const CallArgs& a) {
              return outcome_record(
                  saves.restore(string_or_empty(a[0]), a[1] == true),
                  [](const FileBatch& batch) { return file_batch_record(batch, "restored"); });
            });
  table.add("delete_saves", {"paths"}, [&saves](const CallArgs& a) {
    return outcome_record(saves.remove_saves(texts_of(a[0])), [](const FileBatch& batch) {
      return file_batch_record(batch, "removed");
    });
  });
  table.add("delete_save_backup", {"name"}, [&saves](const CallArgs& a) {
    return outcome_record(saves.remove_backup(string_or_empty(a[0])), [](Done) {
      return json{{"ok", true}};
    });
  });
  table.add("open_saves_dir", {}, [&saves](const CallArgs&) {
    return outcome_record(saves.open_saves_folder(), [](const std::string& folder) {
      return json{{"ok", true}, {"path", folder}};
    });
  });
}

}  // namespace hvk
