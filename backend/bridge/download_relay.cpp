/*
 * Forwards download progress and status changes to the page as bridge events. A progress report
 * becomes one event, while a status report may first record a finished resource and raise a toast
 * or dialog. The methods are noexcept and swallow what they catch, so a failed lookup or send does
 * not travel back into the download that reported it.
 */
#include "backend/bridge/download_relay.hpp"

#include "backend/bridge/bridge.hpp"
#include "backend/core/text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/resource_downloads.hpp"

namespace hvk {
void DownloadRelay::dispatch_progress(const std::string& task_id, std::int64_t downloaded,
                                      std::int64_t total) const noexcept {
  // Progress is dropped early when there is no window. dispatch_status makes no such check, so its
  // bookkeeping still runs then.
  if (!bridge_.window()) return;
  double speed = 0.0;
  // The speed lookup has its own try: if it throws or the task is gone, the event still goes out
  // with speed 0.0.
  try {
    if (const auto task = bridge_.downloader().get(task_id)) speed = task->speed_bps();
  } catch (...) {
  }
  try {
    bridge_.send_event(
        EVT_PROGRESS,
        json{{"task_id", task_id}, {"downloaded", downloaded}, {"total", total}, {"speed", speed}});
  } catch (...) {
  }
}

void DownloadRelay::dispatch_status(const StatusReport& report) const noexcept {
  try {
    const std::string& task_id = report.task_id;
    const TaskStatus status = report.status;
    const std::optional<TaskFailure>& failure = report.failure;
    // completed() runs before the event, so a page that reacts by asking again asks after the
    // bookkeeping. If it throws, the outer catch ends the report and no toast or status event
    // follows.
    if (status == TaskStatus::COMPLETED && is_resource(report.kind)) {
      bridge_.resource_downloads().completed(task_id, report.kind);
      bridge_.send_event(EVT_INSTALLED_CHANGED,
                         json{{"kind", to_string(report.kind)}, {"task_id", task_id}});
    }

    if (status == TaskStatus::COMPLETED) {
      toast("下载完成", "success");
    } else if (status == TaskStatus::FAILED) {
      // A BLOCKED failure opens the dialog in place of the error toast. A missing failure or one
      // with empty text still gets a toast, with a generic reason.
      if (failure && failure->kind == FailureKind::BLOCKED)
        dispatch_blocked(std::string(trim(failure->text)));
      else
        toast("下载失败：" + (failure && !failure->text.empty() ? failure->text : "未知错误"),
              "error");
    }

    json payload{{"task_id", task_id},
                 {"status", to_string(status)},
                 {"error", failure ? json(failure->text) : json()},
                 {"error_kind", failure ? json(to_string(failure->kind)) : json()}};
    // The pending entry and the task are looked up separately and either may be gone by now; its
    // fields then become empty strings, so the question still reaches the page.
    if (status == TaskStatus::NEEDS_CONFIRM) {
      const std::optional<json> entry = bridge_.resource_downloads().pending(task_id);
      const auto task = bridge_.downloader().get(task_id);
      // The page asks only about mods and maps.
      payload["kind"] = report.kind == TaskKind::MOD ? "mod" : "map";
      payload["title"] = entry ? as_text(member(*entry, "title")) : "";
      payload["folder"] = entry ? as_text(member(*entry, "folder")) : "";
      payload["top"] = task ? task->nested_top() : "";
    }
    bridge_.send_event(EVT_STATUS, payload);
  } catch (...) {
    // Nothing here may reach the download task.
  }
}

void DownloadRelay::toast(const std::string& message, const std::string& kind) const noexcept {
  try {
    bridge_.send_event(EVT_TOAST, json{{"message", message}, {"kind", kind}});
  } catch (...) {
  }
}

void DownloadRelay::dispatch_blocked(const std::string& message) const noexcept {
  try {
    bridge_.send_event(EVT_BLOCKED, json{{"message", message}});
  } catch (...) {
  }
}

}  // namespace hvk
