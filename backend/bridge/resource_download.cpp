#include "backend/bridge/resource_download.hpp"

#include <charconv>
#include <mutex>
#include <stdexcept>

#include "backend/bridge/bridge.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/resource_history.hpp"

namespace hvk {
namespace {

// A setting read as a number: absent, null, false, 0 and "" are 0; a number or a text holding one
// is taken; anything else cannot be read.
double read_number(const json& value) {
  if (!truthy(value)) return 0.0;
  if (value.is_boolean()) return 1.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    std::string_view text = trim(value.get_ref<const std::string&>());
    if (text.starts_with('+')) text.remove_prefix(1);
    double number = 0.0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, number);
    if (!text.empty() && ec == std::errc() && ptr == end) return number;
  }
  throw std::invalid_argument("could not convert to a number: " + dump_line(value));
}

}  // namespace

double speed_limit_bps(const Config& config) {
  const double kbps = read_number(config.get("download_speed_limit_kbps"));
  return kbps > 0 ? kbps * 1024 : 0.0;
}

namespace {

// True when another running task stores into `target` (two titles that give one folder name):
// the later file would silently replace the earlier one.
bool target_busy(Bridge& bridge, const std::string& task_id, const std::filesystem::path& target) {
  for (const json& record : bridge.downloader().list_active()) {
    const std::string id = as_text(member(record, "task_id"));
    if (id == task_id) continue;
    const auto task = bridge.downloader().get(id);
    if (task && task->running() && task->options().store_to == target) return true;
  }
  return false;
}

}  // namespace

std::filesystem::path resource_temp_file(const std::filesystem::path& tmp_dir,
                                         const std::string& task_id) {
  // The id stands for one kind, catalogue, title and link, so a partial file is never picked up
  // by another resource that happens to share its folder name.
  return tmp_dir / text_path(task_id + ".tmp");
}

bool start_resource_download(Bridge& bridge, const ResourceDownload& d) {
  const std::filesystem::path dest = resource_temp_file(bridge.tmp_dir(), d.task_id);
  // From the check to the submit: two calls at once must not both find the target free.
  static std::mutex starts;
  std::lock_guard lock(starts);
  if (target_busy(bridge, d.task_id, d.target)) return false;
  get_logger("backend.bridge")
      ->info("开始下载{}{}：{} -> {}", d.source_label, d.kind, d.title, path_text(d.target));
  // Read before anything is recorded: an unreadable setting fails the call and leaves no entry.
  const double limit = speed_limit_bps(bridge.config());
  // In place before the task starts, so even a task that ends at once finds it.
  bridge.resource_history().put_pending(
      d.task_id, ResourceHistory::make_entry(d.kind, d.title, d.folder, d.url));
  SubmitOptions options;
  options.store_to = d.target;
  options.accept_ext = d.accept_ext;
  options.speed_limit_bps = limit;
  bridge.downloader().submit(d.task_id, d.url, dest, std::move(options));
  return true;
}

}  // namespace hvk
