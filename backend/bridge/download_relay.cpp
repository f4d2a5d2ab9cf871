#include "backend/bridge/download_relay.hpp"

#include "backend/bridge/bridge.hpp"
#include "backend/catalog/installed_index.hpp"
#include "backend/core/text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/resource_history.hpp"
#include "backend/download/task_kind.hpp"

namespace hvk {
namespace {

constexpr std::string_view kRejectPrefix = "REJECT:";

}  // namespace

void DownloadRelay::dispatch_progress(const std::string& task_id, std::int64_t downloaded,
                                      std::int64_t total) const noexcept {
  if (!bridge_.window()) return;
  double speed = 0.0;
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

void DownloadRelay::dispatch_status(const std::string& task_id, const std::string& status,
                                    const std::optional<std::string>& error) const noexcept {
  try {
    if (status == "completed" && is_resource_task(task_id)) record_completed_resource(task_id);

    if (status == "completed") {
      toast("下载完成", "success");
    } else if (status == "failed") {
      const std::string text = error.value_or("");
      if (text.starts_with(kRejectPrefix))
        dispatch_blocked(std::string(trim(std::string_view(text).substr(kRejectPrefix.size()))));
      else
        toast("下载失败：" + (text.empty() ? std::string("未知错误") : text), "error");
    }

    json payload{
        {"task_id", task_id}, {"status", status}, {"error", error ? json(*error) : json()}};
    if (status == "needs_confirm") {
      const std::optional<json> entry = bridge_.resource_history().pending(task_id);
      const auto task = bridge_.downloader().get(task_id);
      payload["kind"] = resource_kind_of(task_id);
      payload["title"] = entry ? as_text(member(*entry, "title")) : "";
      payload["folder"] = entry ? as_text(member(*entry, "folder")) : "";
      payload["top"] = task ? task->nested_top() : "";
    }
    bridge_.send_event(EVT_STATUS, payload);
  } catch (...) {
    // Nothing here may reach the download task.
  }
}

void DownloadRelay::record_completed_resource(const std::string& task_id) const {
  const std::string kind(resource_kind_of(task_id));
  bridge_.installed_index().invalidate(kind);
  ResourceHistory& history = bridge_.resource_history();
  if (const std::optional<json> entry = history.take_pending(task_id)) history.save(*entry);
  bridge_.send_event(EVT_INSTALLED_CHANGED, json{{"kind", kind}, {"task_id", task_id}});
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
