#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/core/text.hpp"
#include "backend/download/download_manager.hpp"
#include "backend/download/remote_size.hpp"
#include "backend/settings/speed_limit.hpp"

namespace hvk {
namespace {

constexpr const char* GAME_TASK_ID = "game_install";
// The install question waits for the size; a slow mirror must not hold it long.
constexpr std::chrono::seconds ARCHIVE_SIZE_WAIT{6};

json install_game(Bridge& bridge) {
  Config& config = bridge.config();
  const std::string primary = as_text(config.get("game_download_primary"));
  get_logger("backend.bridge")->info("开始下载游戏本体：{}", primary);
  const std::filesystem::path dest = bridge.tmp_dir() / "rw.zip";

  SubmitOptions options;
  options.kind = TaskKind::GAME;
  options.fallback_urls = {as_text(config.get("game_download_backup"))};
  options.extract_to = bridge.game_dir();
  options.speed_limit_bps = speed_limit_bps(config);
  bridge.downloader().submit(GAME_TASK_ID, primary, dest, std::move(options));
  return GAME_TASK_ID;
}

// What the mirrors announce as the game archive's size: {ok, size} with size null when none
// says; {ok false, error} when no mirror answered at all.
json game_archive_size(const Config& config) {
  const HttpSession session;
  const RemoteSize size = remote_file_size(
      session,
      {as_text(config.get("game_download_primary")), as_text(config.get("game_download_backup"))},
      ARCHIVE_SIZE_WAIT);
  if (size.bytes) return json{{"ok", true}, {"size", *size.bytes}};
  if (size.answers == 0 && !size.failures.empty()) {
    std::string error = "无法获取游戏安装包大小：";
    for (std::size_t i = 0; i < size.failures.size(); ++i)
      error += (i > 0 ? "；" : "") + size.failures[i];
    return json{{"ok", false}, {"error", error}};
  }
  return json{{"ok", true}, {"size", nullptr}};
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
  table.add("get_game_archive_size", {},
            [&bridge](const CallArgs&) { return game_archive_size(bridge.config()); });
  table.add("confirm_resource", {"task_id", "action"},
            [&bridge](const CallArgs& a) { return confirm_resource(bridge, a[0], a[1]); });
  table.add("cancel_download", {"task_id"}, [&bridge](const CallArgs& a) {
    if (a[0].is_string()) bridge.downloader().cancel(a[0].get<std::string>());
    return json();
  });
  table.add("get_downloads", {},
            [&bridge](const CallArgs&) { return bridge.downloader().list_active(); });
  // Ended tasks leave the list for every page, a reloaded one included.
  table.add("clear_finished_downloads", {}, [&bridge](const CallArgs&) {
    return json{{"ok", true}, {"cleared", bridge.downloader().clear_finished()}};
  });
}

}  // namespace hvk
