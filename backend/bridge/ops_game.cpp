/*
 * Connects the page's game operations to one GameSession: the handlers turn loose JSON arguments
 * into typed values, call the session and turn its outcome into a record. Launching and picking a
 * folder also use the window, which they ask the WindowSource for at each call, since it may still
 * be null at registration. Refusals come back as records with "ok" false instead of exceptions.
 */
#include <optional>

#include "backend/bridge/game_records.hpp"
#include "backend/bridge/operation_table.hpp"
#include "backend/bridge/operations.hpp"
#include "backend/bridge/result_record.hpp"
#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/session/game_session.hpp"

namespace hvk {
namespace {

// Keeps three cases apart so that the session can judge them: null gives a default LaunchArgs, the
// number 5 gives NOT_TEXT with empty text, and "-x" gives TEXT holding "-x". Nothing is rejected
// here.
LaunchArgs launch_args_of(const json& raw_args) {
  if (raw_args.is_null()) return LaunchArgs{};
  if (!raw_args.is_string()) return LaunchArgs{.form = LaunchArgs::Form::NOT_TEXT, .text = {}};
  return LaunchArgs{.form = LaunchArgs::Form::TEXT, .text = raw_args.get<std::string>()};
}

// Comparing JSON of another type with a string is simply false, so a number or null ends at
// nullopt like an unknown name and does not throw.
std::optional<GameFolder> game_folder_of(const json& which) {
  if (which == "game") return GameFolder::GAME_ROOT;
  if (which == "mod") return GameFolder::MODS;
  if (which == "map") return GameFolder::MAPS;
  return std::nullopt;
}

json launch_game(const GameSession& game, const WindowSource& window_of, const json& raw_args) {
  // outcome_record calls this lambda only when the launch succeeded; a refused launch leaves the
  // window as it is.
  return outcome_record(game.launch(launch_args_of(raw_args)), [&](const Launched& launched) {
    const auto window = window_of();
    if (window && launched.minimize_window) {
      try {
        window->minimize();
      } catch (...) {
        // The game runs either way.
      }
    }
    return json{{"ok", true}};
  });
}

// The folder dialog opens where the game is looked for now. Nothing is stored: the page puts the
// answer in its settings form.
json pick_game_folder(const GameSession& game, const WindowSource& window_of, const Logger& log) {
  const auto window = window_of();
  // A window that cannot show a dialog is answered exactly like a missing one, before any path is
  // worked out.
  if (!window || !window->has_file_dialog())
    return refusal_record(FailureKind::UNKNOWN, "窗口未就绪");
  std::optional<std::string> chosen;
  try {
    chosen = window->open_folder_dialog(path_text(game.folder_picker_start()));
  } catch (const std::exception& e) {
    log->warn("打开文件夹选择框失败：{}", e.what());
    return refusal_record(platform::failure_kind_of(e),
                          std::string("打开文件夹选择框失败：") + e.what());
  }
  // An empty optional means the user cancelled, which gets its own record without an error text so
  // the page can tell it from a failure.
  if (!chosen) return canceled_record();
  // With an error code, is_directory reports trouble by returning false and does not throw, so a
  // folder that cannot be examined is also answered as NOT_FOUND.
  std::error_code ec;
  if (!std::filesystem::is_directory(text_path(*chosen), ec))
    return refusal_record(FailureKind::NOT_FOUND, "所选文件夹不存在");
  return json{{"ok", true}, {"path", *chosen}};
}

// Where finished downloads went, for the page's "打开文件夹": the game itself, or the mods or
// maps below it.
json open_game_folder(const GameSession& game, const json& which) {
  const auto folder = game_folder_of(which);
  if (!folder) return refusal_record(FailureKind::BAD_INPUT, "未知的文件夹");
  return outcome_record(game.open_folder(*folder), [](const std::filesystem::path& opened) {
    return json{{"ok", true}, {"path", path_text(opened)}};
  });
}

}  // namespace

// The session is captured by reference and must outlive the table; the window source and the
// logger are copied into the handlers that need them.
void register_game_operations(OperationTable& table, const GameSession& game, WindowSource window) {
  const Logger log = get_logger(logger_names::BRIDGE);
  table.add("get_game_status", {},
            [&game](const CallArgs&) { return game_status_record(game.status()); });
  table.add("get_game_version", {},
            [&game](const CallArgs&) { return game_version_record(game.version()); });
  table.add("launch_game", {{"raw_args", nullptr}},
            [&game, window](const CallArgs& a) { return launch_game(game, window, a[0]); });
  table.add("kill_game", {},
            [&game](const CallArgs&) { return outcome_record(game.kill(), game_ending_record); });
  table.add("open_game_folder", {"which"},
            [&game](const CallArgs& a) { return open_game_folder(game, a[0]); });
  table.add("pick_game_folder", {},
            [&game, window, log](const CallArgs&) { return pick_game_folder(game, window, log); });
  table.add("game_running", {}, [&game](const CallArgs&) {
    return json{{"running", game.running()}};
  });
}

}  // namespace hvk
