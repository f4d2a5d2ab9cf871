#pragma once

// The game as the page works with it: where it is installed, its state, its launch and end, its
// folders, and the watch kept over it while it runs. Owns the current launcher and monitor, both
// rebuilt together when the game path settings change; holders of the old ones may go on using
// them, and every call takes the current pair once.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/core/logging.hpp"
#include "backend/core/outcome.hpp"
#include "backend/diagnose/diagnosis_report.hpp"
#include "backend/diagnose/game_monitor.hpp"
#include "backend/game/game_launcher.hpp"
#include "backend/game/game_processes.hpp"
#include "backend/game/process_control.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

struct GameStatus {
  bool exists = false;
  std::filesystem::path exe_path;
  std::filesystem::path game_dir;
  std::filesystem::path game_root;
};

// What the installed game tells of itself: the file version its executable carries, when it carries
// one, and the executable's date, which is all that some builds tell.
struct GameVersion {
  bool exists = false;
  std::optional<std::string> version;
  std::optional<std::string> modified;  // local time, "%Y-%m-%d %H:%M:%S"
};

// The user's argument text as the page gave it: none, text, or a value that is no text (refused,
// but only once the game is found).
struct LaunchArgs {
  enum class Form { NONE, TEXT, NOT_TEXT };
  Form form = Form::NONE;
  std::string text;
};

struct Launched {
  // The settings ask for the window to get out of the game's way.
  bool minimize_window = false;
};

// The folders the page may open: only these, so a page value never names a path.
enum class GameFolder { GAME_ROOT, MODS, MAPS };

struct DiagnoseStatus {
  bool enabled = false;
  bool monitoring = false;
  std::shared_ptr<const Alert> last_alert;  // null before the first
};

class GameSession {
 public:
  // Hands a folder to the desktop; throws when it cannot.
  using FolderOpener = std::function<void(const std::string&)>;

  struct Setup {
    std::filesystem::path home;
    // Holds this program's own helpers (the tunnel client), which are never the game even when
    // they lie inside its folder.
    std::filesystem::path binaries_dir;
    ProcessTableSource process_table;
    // The monitor's clock and probes; the real ones over the current game when absent.
    std::optional<MonitorEnvironment> monitor_environment;
    GameMonitor::AlertCallback on_alert;
    GameMonitor::ExitCallback after_game;
    FolderOpener open_folder;
  };

  GameSession(Config& config, Setup setup);
  // Stops monitoring; see close().
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  std::shared_ptr<GameLauncher> launcher() const { return launcher_.load(); }
  std::shared_ptr<GameMonitor> monitor() const { return monitor_.load(); }
  // Rebuilds the launcher and the monitor from the game path settings; the old monitor is stopped
  // and the new one waits for the next launch.
  void follow_settings();
  // Stops monitoring for good, waiting for the watch loop unless someone still holds the monitor.
  // Its callbacks are not called afterwards by this session's monitor.
  void close();

  // The game of the current launcher as its processes show it.
  GameProgram program() const;
  GameStatus status() const;
  GameVersion version() const;
  // Remembers the argument text as `last_launch_args` (before the launch, so it is kept when the
  // launch fails), starts the game and begins monitoring when fault diagnosis is on.
  Outcome<Launched> launch(const LaunchArgs& args) const;
  // Stops monitoring first, so the end raises no alert and runs no after-game hook.
  Outcome<GameEnding> kill() const;
  bool running() const;

  // Where the game of the current launcher is now.
  GameLocation location() const { return launcher()->location(); }
  // Where a folder dialog for the game opens: the install directory, or the nearest folder above
  // it that exists.
  std::filesystem::path folder_picker_start() const;
  // Opens an existing folder on the desktop; its path.
  Outcome<std::filesystem::path> open_folder(GameFolder which) const;

  DiagnoseStatus diagnose_status() const;
  // Switching on starts nothing: the next launch begins monitoring. Switching off stops it.
  void set_diagnose_enabled(bool on) const;
  DiagnosisReport diagnose() const;

 private:
  std::shared_ptr<GameLauncher> make_launcher() const;
  std::shared_ptr<GameMonitor> make_monitor(std::shared_ptr<const GameLauncher> launcher) const;
  GameProgram program_of(const GameLauncher& launcher) const;
  MonitorEnvironment environment_for(std::shared_ptr<const GameLauncher> launcher) const;

  Config& config_;
  Setup setup_;
  Logger log_;
  std::atomic<std::shared_ptr<GameLauncher>> launcher_;
  std::atomic<std::shared_ptr<GameMonitor>> monitor_;
};

}  // namespace hvk
