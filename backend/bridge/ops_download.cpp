/*
 * Registers the game download and the controls for running tasks. Task operations take the id as
 * raw JSON, look the task up in the DownloadManager, and answer with {"ok": true} or a refusal
 * whose kind tells a missing task from one in the wrong state. Cancelling is the exception: it
 * answers null whatever happens.
 */
#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/game_install.hpp"
#include "backend/settings/speed_limit.hpp"

namespace hvk {
namespace {

// {ok, size} with size null when no link says.
json archive_size_record(const std::optional<std::int64_t>& bytes) {
  return json{{"ok", true}, {"size", bytes ? json(*bytes) : json()}};
}

json confirm_resource(DownloadManager& downloader, const json& task_id, const json& action) {
  // A non-string id skips the lookup and is reported as a missing task, since get<std::string>()
  // would throw on it.
  const auto task = task_id.is_string() ? downloader.get(task_id.get<std::string>()) : nullptr;
  if (!task) return refusal_record(FailureKind::NOT_FOUND, "任务不存在");
  // Comparing JSON with a text is false for other types, so the conversion below runs only on
  // "fix" or "keep". Anything else, such as 5 or "x", is answered as "keep".
  const bool known = action == "fix" || action == "keep";
  task->answer(known ? action.get<std::string>() : "keep");
  return json{{"ok", true}};
}

// A non-string id becomes "", so callers can look it up like any other id without a type error.
std::string id_of(const json& task_id) {
  return task_id.is_string() ? task_id.get<std::string>() : std::string();
}

json pause_download(DownloadManager& downloader, const json& task_id) {
  const std::string id = id_of(task_id);
  // Looking the task up first separates NOT_FOUND from DENIED, because pause() returns just a yes
  // or no. The task may still change between the two calls, so the result of pause() decides.
  if (!downloader.get(id)) return refusal_record(FailureKind::NOT_FOUND, "任务不存在");
  if (!downloader.pause(id))
    return refusal_record(FailureKind::DENIED, "只有正在下载的任务可以暂停");
  return json{{"ok", true}};
}

// A paused task goes on under the speed limit set now, as one started again would.
json resume_download(DownloadManager& downloader, const Config& config, const json& task_id) {
  const std::string id = id_of(task_id);
  if (!downloader.get(id)) return refusal_record(FailureKind::NOT_FOUND, "任务不存在");
  // The limit is read from the configuration at each resume, so a change made while the task was
  // paused takes effect.
  if (!downloader.resume(id, speed_limit_bps(config)))
    return refusal_record(FailureKind::DENIED, "任务没有暂停");
  return json{{"ok", true}};
}

}  // namespace

void register_download_operations(OperationTable& table, GameInstall& game,
                                  DownloadManager& downloader, const Config& config) {
  // The task id alone when started, as the page has always known it.
  table.add("install_game", {}, [&game](const CallArgs&) {
    // Success is a bare JSON string, not an object with "ok", so the page must tell the two apart
    // by type.
    return outcome_record(game.start(), [](const std::string& id) { return json(id); });
  });
  table.add("get_game_archive_size", {}, [&game](const CallArgs&) {
    return outcome_record(game.archive_size(), archive_size_record);
  });
  table.add("confirm_resource", {"task_id", "action"},
            [&downloader](const CallArgs& a) { return confirm_resource(downloader, a[0], a[1]); });
  table.add("cancel_download", {"task_id"}, [&downloader](const CallArgs& a) {
    // A non-string id is ignored without a refusal, and the result of the cancel is not reported
    // here; the page gets null either way.
    if (a[0].is_string()) downloader.cancel(a[0].get<std::string>());
    return json();
  });
  table.add("pause_download", {"task_id"},
            [&downloader](const CallArgs& a) { return pause_download(downloader, a[0]); });
  // config is captured by reference so that the handler sees later changes to the settings, not
  // those at registration.
  table.add("resume_download", {"task_id"}, [&downloader, &config](const CallArgs& a) {
    return resume_download(downloader, config, a[0]);
  });
  table.add("get_downloads", {},
            [&downloader](const CallArgs&) { return downloader.list_active(); });
  // Ended tasks leave the list for every page, a reloaded one included.
  table.add("clear_finished_downloads", {}, [&downloader](const CallArgs&) {
    return json{{"ok", true}, {"cleared", downloader.clear_finished()}};
  });
}

}  // namespace hvk
