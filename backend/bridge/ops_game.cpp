#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/game/exe_version.hpp"
#include "backend/game/process_control.hpp"

namespace hvk {
namespace {

json get_game_status(const Bridge& bridge) {
  const auto launcher = bridge.launcher();
  return json{{"exists", launcher->exists()},
              {"path", path_text(launcher->exe_path())},
              {"game_dir", path_text(launcher->game_dir())},
              {"game_root", path_text(launcher->game_root())}};
}

// What the installed game tells of itself: the file version its executable carries, when it
// carries one, and the executable's date, which is all that some builds tell.
json get_game_version(const Bridge& bridge) {
  const auto launcher = bridge.launcher();
  json result{{"exists", launcher->exists()}, {"version", nullptr}, {"modified", nullptr}};
  if (!result["exists"].get<bool>()) return result;
  const std::filesystem::path exe = launcher->exe_path();
  if (const auto version = exe_file_version(exe)) result["version"] = *version;
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(exe, ec);
  if (!ec) {
    const auto when = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
    result["modified"] = format_local_time(when, RECORD_TIME_FORMAT);
  }
  return result;
}

json launch_game(Bridge& bridge, const json& raw_args, const Logger& log) {
  try {
    const auto launcher = bridge.launcher();
    if (!launcher->exists())
      return refusal_record("游戏可执行文件未找到：" + path_text(launcher->exe_path()));
    if (!raw_args.is_null() && !raw_args.is_string()) return refusal_record("启动参数必须是文本");
    const std::string args = raw_args.is_string() ? raw_args.get<std::string>() : std::string();
    {
      // Remembered before the launch, so the text is kept even when the launch then fails.
      const auto hold = bridge.config().hold();
      if (bridge.config().get("last_launch_args") != raw_args) {
        bridge.config().set("last_launch_args", args);
        bridge.config().save();
      }
    }
    log->info("启动游戏：{} 参数={}", path_text(launcher->exe_path()), quoted_repr(args));
    launcher->launch(args);
    if (truthy(bridge.config().get("fault_diagnose_enabled"))) bridge.monitor()->begin();
    const auto window = bridge.window();
    if (window && truthy(bridge.config().get("minimize_on_launch", true))) {
      try {
        window->minimize();
      } catch (...) {
        // The game runs either way.
      }
    }
    return json{{"ok", true}};
  } catch (const std::exception& e) {
    return refusal_record(e.what());
  }
}

// The folder dialog opens where the game is looked for now, or in the nearest folder above it that
// exists. Nothing is stored: the page puts the answer in its settings form.
json pick_game_folder(const Bridge& bridge, const Logger& log) {
  const auto window = bridge.window();
  if (!window || !window->has_file_dialog()) return refusal_record("窗口未就绪");
  std::filesystem::path start = bridge.launcher()->game_dir();
  std::error_code ec;
  while (!start.empty() && !std::filesystem::is_directory(start, ec) && start.has_relative_path())
    start = start.parent_path();
  std::optional<std::string> chosen;
  try {
    chosen = window->open_folder_dialog(path_text(start));
  } catch (const std::exception& e) {
    log->warn("打开文件夹选择框失败：{}", e.what());
    return refusal_record(std::string("打开文件夹选择框失败：") + e.what());
  }
  if (!chosen) return json{{"ok", false}, {"canceled", true}};
  if (!std::filesystem::is_directory(text_path(*chosen), ec))
    return refusal_record("所选文件夹不存在");
  return json{{"ok", true}, {"path", *chosen}};
}

// Where finished downloads went, for the page's "打开文件夹": the game itself, or the mods or
// maps below it. Only these three: a page value never names a path.
json open_game_folder(const Bridge& bridge, const json& which) {
  std::filesystem::path folder;
  if (which == "game")
    folder = bridge.launcher()->game_root();
  else if (which == "mod" || which == "map")
    folder = bridge.resource_root(which.get<std::string>());
  else
    return refusal_record("未知的文件夹");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return refusal_record("文件夹不存在：" + path_text(folder));
  try {
    bridge.options().open_with_default_app(path_text(folder));
  } catch (const std::exception& e) {
    return refusal_record(std::string("打开目录失败：") + e.what());
  }
  return json{{"ok", true}, {"path", path_text(folder)}};
}

json kill_game(const Bridge& bridge) {
  // First of all, so the end of the game raises no alert and runs no after-game hook.
  bridge.monitor()->stop();
  try {
    const GameProgram game = bridge.game_program(*bridge.launcher());
    const auto names = find_game_processes(bridge.options().process_table(), game);
    if (names.empty()) return json{{"ok", true}, {"killed", false}};
    return end_game_processes(names, game_image_ender(bridge.options().process_table, game));
  } catch (const std::exception& e) {
    return refusal_record(e.what());
  }
}

}  // namespace

void register_game_operations(Bridge& bridge, OperationTable& table) {
  const Logger log = get_logger("backend.bridge");
  table.add("get_game_status", {}, [&bridge](const CallArgs&) { return get_game_status(bridge); });
  table.add("get_game_version", {},
            [&bridge](const CallArgs&) { return get_game_version(bridge); });
  table.add("launch_game", {{"raw_args", nullptr}},
            [&bridge, log](const CallArgs& a) { return launch_game(bridge, a[0], log); });
  table.add("kill_game", {}, [&bridge](const CallArgs&) { return kill_game(bridge); });
  table.add("open_game_folder", {"which"},
            [&bridge](const CallArgs& a) { return open_game_folder(bridge, a[0]); });
  table.add("pick_game_folder", {},
            [&bridge, log](const CallArgs&) { return pick_game_folder(bridge, log); });
  table.add("game_running", {}, [&bridge](const CallArgs&) {
    const GameProgram game = bridge.game_program(*bridge.launcher());
    return json{{"running", !find_game_processes(bridge.options().process_table(), game).empty()}};
  });
}

}  // namespace hvk
