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

// True when another running task downloads into `dest` (two titles that give one folder name),
// which would corrupt both.
bool dest_busy(Bridge& bridge, const std::string& task_id, const std::filesystem::path& dest) {
  for (const json& record : bridge.downloader().list_active()) {
    const std::string id = as_text(member(record, "task_id"));
    if (id == task_id) continue;
    const auto task = bridge.downloader().get(id);
    if (task && task->running() && task->dest() == dest) return true;
  }
  return false;
}

}  // namespace

bool start_resource_download(Bridge& bridge, const ResourceDownload& d) {
  const std::filesystem::path dest = bridge.tmp_dir() / text_path(d.folder + ".tmp");
  // From the check to the submit: two calls at once must not both find the file free.
  static std::mutex starts;
  std::lock_guard lock(starts);
  if (dest_busy(bridge, d.task_id, dest)) return false;
  // In place before the task starts, so even a task that ends at once finds it.
  bridge.resource_history().put_pending(
      d.task_id, ResourceHistory::make_entry(d.kind, d.title, d.folder, d.url));
  SubmitOptions options;
  options.store_to = d.target;
  options.accept_ext = d.accept_ext;
  options.speed_limit_bps = speed_limit_bps(bridge.config());
  bridge.downloader().submit(d.task_id, d.url, dest, std::move(options));
  return true;
}

}  // namespace hvk
