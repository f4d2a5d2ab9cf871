#include <charconv>
#include <stdexcept>

#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/core/text.hpp"
#include "backend/download/download_manager.hpp"

namespace hvk {
namespace {

constexpr const char* kGameTaskId = "game_install";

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

json install_game(Bridge& bridge) {
  Config& config = bridge.config();
  const std::string primary = as_text(config.get("game_download_primary"));
  get_logger("backend.bridge")->info("开始下载游戏本体：{}", primary);
  const std::filesystem::path dest = bridge.tmp_dir() / "rw.zip";
  const double kbps = read_number(config.get("download_speed_limit_kbps"));

  SubmitOptions options;
  options.fallback_urls = {as_text(config.get("game_download_backup"))};
  options.extract_to = bridge.game_dir();
  options.speed_limit_bps = kbps > 0 ? kbps * 1024 : 0.0;
  bridge.downloader().submit(kGameTaskId, primary, dest, std::move(options));
  return kGameTaskId;
}

json confirm_resource(Bridge& bridge, const json& task_id, const json& action) {
  const auto task =
      task_id.is_string() ? bridge.downloader().get(task_id.get<std::string>()) : nullptr;
  if (!task) return json{{"ok", false}, {"error", "任务不存在"}};
  const bool known = action == "fix" || action == "keep";
  task->answer(known ? action.get<std::string>() : "keep");
  return json{{"ok", true}};
}

}  // namespace

void register_download_operations(Bridge& bridge, OperationTable& table) {
  table.add("install_game", {}, [&bridge](const CallArgs&) { return install_game(bridge); });
  table.add("confirm_resource", {"task_id", "action"},
            [&bridge](const CallArgs& a) { return confirm_resource(bridge, a[0], a[1]); });
  table.add("cancel_download", {"task_id"}, [&bridge](const CallArgs& a) {
    if (a[0].is_string()) bridge.downloader().cancel(a[0].get<std::string>());
    return json();
  });
  table.add("get_downloads", {},
            [&bridge](const CallArgs&) { return bridge.downloader().list_active(); });
}

}  // namespace hvk
