#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/game_install.hpp"

namespace hvk {
namespace {

// {ok, size} with size null when no link says.
json archive_size_record(const std::optional<std::int64_t>& bytes) {
  return json{{"ok", true}, {"size", bytes ? json(*bytes) : json()}};
}

json confirm_resource(DownloadManager& downloader, const json& task_id, const json& action) {
  const auto task = task_id.is_string() ? downloader.get(task_id.get<std::string>()) : nullptr;
  if (!task) return refusal_record("任务不存在");
  const bool known = action == "fix" || action == "keep";
  task->answer(known ? action.get<std::string>() : "keep");
  return json{{"ok", true}};
}

}  // namespace

void register_download_operations(OperationTable& table, GameInstall& game,
                                  DownloadManager& downloader) {
  // The task id alone when started, as the page has always known it.
  table.add("install_game", {}, [&game](const CallArgs&) {
    return outcome_record(game.start(), [](const std::string& id) { return json(id); });
  });
  table.add("get_game_archive_size", {}, [&game](const CallArgs&) {
    return outcome_record(game.archive_size(), archive_size_record);
  });
  table.add("confirm_resource", {"task_id", "action"},
            [&downloader](const CallArgs& a) { return confirm_resource(downloader, a[0], a[1]); });
  table.add("cancel_download", {"task_id"}, [&downloader](const CallArgs& a) {
    if (a[0].is_string()) downloader.cancel(a[0].get<std::string>());
    return json();
  });
  table.add("get_downloads", {},
            [&downloader](const CallArgs&) { return downloader.list_active(); });
  // Ended tasks leave the list for every page, a reloaded one included.
  table.add("clear_finished_downloads", {}, [&downloader](const CallArgs&) {
    return json{{"ok", true}, {"cleared", downloader.clear_finished()}};
  });
}

}  // namespace hvk
