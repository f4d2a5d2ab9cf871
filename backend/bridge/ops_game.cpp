#include "backend/bridge/bridge.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/game/process_control.hpp"

namespace hvk {
namespace {

json failure(const std::string& error) {
  return json{{"ok", false}, {"error", error}};
}

json get_game_status(const Bridge& bridge) {
  const auto launcher = bridge.launcher();
  return json{{"exists", launcher->exists()},
              {"path", path_text(launcher->exe_path())},
              {"game_dir", path_text(launcher->game_dir())},
              {"game_root", path_text(launcher->game_root())}};
}

json launch_game(Bridge& bridge, const json& raw_args, const Logger& log) {
  try {
    const auto launcher = bridge.launcher();
    if (!launcher->exists())
      return failure("游戏可执行文件未找到：" + path_text(launcher->exe_path()));
    if (!raw_args.is_null() && !raw_args.is_string()) return failure("启动参数必须是文本");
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
    if (const auto window = bridge.window()) {
      try {
        window->minimize();
      } catch (...) {
        // The game runs either way.
      }
    }
    return json{{"ok", true}};
  } catch (const std::exception& e) {
    return failure(e.what());
  }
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
    return failure(e.what());
  }
}

}  // namespace

void register_game_operations(Bridge& bridge, OperationTable& table) {
  const Logger log = get_logger("backend.bridge");
  table.add("get_game_status", {}, [&bridge](const CallArgs&) { return get_game_status(bridge); });
  table.add("launch_game", {{"raw_args", nullptr}},
            [&bridge, log](const CallArgs& a) { return launch_game(bridge, a[0], log); });
  table.add("kill_game", {}, [&bridge](const CallArgs&) { return kill_game(bridge); });
  table.add("game_running", {}, [&bridge](const CallArgs&) {
    const GameProgram game = bridge.game_program(*bridge.launcher());
    return json{{"running", !find_game_processes(bridge.options().process_table(), game).empty()}};
  });
}

}  // namespace hvk
