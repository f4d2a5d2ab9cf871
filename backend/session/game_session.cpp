/*
 * Answers the page's calls about the game through a launcher and a monitor built from the same
 * settings. Each sits in an atomic shared pointer, so a call loads its own reference and can
 * finish with it while follow_settings() puts a new pair in place. launch() starts the game and
 * then begins the monitor, and kill() stops the monitor before it ends processes. close() leaves
 * the monitor pointer null, so calls that go through the monitor belong before it.
 */
#include "backend/session/game_session.hpp"

#include <chrono>
#include <system_error>

#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/game/exe_version.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/settings/game_settings.hpp"

namespace hvk {

GameSession::GameSession(Config& config, Setup setup)
    // The page's launches and ends are logged where the page's calls arrive.
    : config_(config), setup_(std::move(setup)), log_(get_logger(logger_names::BRIDGE)) {
  // The local reference is stored and then moved into the monitor, so both hold the same launcher
  // object.
  auto launcher = make_launcher();
  launcher_.store(launcher);
  monitor_.store(make_monitor(std::move(launcher)));
}

GameSession::~GameSession() {
  close();
}

void GameSession::follow_settings() {
  auto launcher = make_launcher();
  launcher_.store(launcher);
  // Stopped before it is replaced: once the new monitor is stored, kill() and
  // set_diagnose_enabled() can no longer reach the old one.
  if (const auto old = monitor_.load()) old->stop();
  // Not started: the next launch begins it.
  monitor_.store(make_monitor(std::move(launcher)));
}

void GameSession::close() {
  // The exchange gives the pointer to one caller, so a second close(), such as the destructor's
  // after an explicit one, finds null and does nothing.
  if (const auto monitor = monitor_.exchange(nullptr)) monitor->stop();
}

std::shared_ptr<GameLauncher> GameSession::make_launcher() const {
  // The launcher is given these values once, so a later change of path reaches it only through
  // follow_settings().
  const GameSettings settings = read_game_settings(config_);
  return std::make_shared<GameLauncher>(settings.install_path, settings.exe_name);
}

GameProgram GameSession::program_of(const GameLauncher& launcher) const {
  return game_program(launcher, {setup_.binaries_dir});
}

GameProgram GameSession::program() const {
  return program_of(*launcher());
}

MonitorEnvironment GameSession::environment_for(
    std::shared_ptr<const GameLauncher> launcher) const {
  // A supplied environment is used as it is, and the launcher then plays no part.
  if (setup_.monitor_environment) return *setup_.monitor_environment;
  // The lambda owns its launcher reference, so this environment keeps describing the game it was
  // built for after another launcher is installed.
  return MonitorEnvironment::system(
      setup_.home, setup_.process_table,
      [launcher = std::move(launcher), binaries = setup_.binaries_dir] {
        return game_program(*launcher, {binaries});
      });
}

std::shared_ptr<GameMonitor> GameSession::make_monitor(
    std::shared_ptr<const GameLauncher> launcher) const {
  // Copied here because the next statement moves the launcher into the monitor.
  MonitorEnvironment environment = environment_for(launcher);
  return std::make_shared<GameMonitor>(std::move(launcher), setup_.on_alert, setup_.after_game,
                                       std::move(environment));
}

GameStatus GameSession::status() const {
  const GameLocation location = this->location();
  // The error_code overload makes a missing or unreadable path read as "does not exist" instead of
  // throwing.
  std::error_code ec;
  return GameStatus{.exists = std::filesystem::is_regular_file(location.executable, ec),
                    .exe_path = location.executable,
                    .game_dir = location.install_dir,
                    .game_root = location.root};
}

GameVersion GameSession::version() const {
  const auto launcher = this->launcher();
  GameVersion result;
  result.exists = launcher->exists();
  if (!result.exists) return result;
  const std::filesystem::path exe = launcher->location().executable;
  result.version = exe_file_version(exe);
  // A date that cannot be read is left out, and the version is still returned.
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(exe, ec);
  if (!ec) {
    // The file clock may have another epoch and tick than the system clock, so the time is
    // converted first and then cut to the system clock's duration.
    const auto when = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(written));
    result.modified = format_local_time(when, RECORD_TIME_FORMAT);
  }
  return result;
}

Outcome<Launched> GameSession::launch(const LaunchArgs& args) const {
  try {
    const auto launcher = this->launcher();
    if (!launcher->exists())
      return Failure{FailureKind::NOT_FOUND,
                     "游戏可执行文件未找到：" + path_text(launcher->location().executable)};
    if (args.form == LaunchArgs::Form::NOT_TEXT)
      return Failure{FailureKind::BAD_INPUT, "启动参数必须是文本"};
    // Remembered before the launch, so the text is kept even when the launch then fails.
    remember_launch_args(config_, args.form == LaunchArgs::Form::TEXT
                                      ? std::optional<std::string>(args.text)
                                      : std::nullopt);
    log_->info("启动游戏：{} 参数={}", path_text(launcher->location().executable),
               quoted_repr(args.text));
    launcher->launch(args.text);
    // Reached only when launch() did not throw, so a failed start begins no monitoring.
    const GameSettings settings = read_game_settings(config_);
    if (settings.diagnose_enabled) monitor()->begin();
    return Launched{.minimize_window = settings.minimize_on_launch};
  } catch (const std::exception& e) {
    return Failure{platform::failure_kind_of(e), e.what()};
  }
}

Outcome<GameEnding> GameSession::kill() const {
  monitor()->stop();
  try {
    const GameProgram game = program();
    const auto names = find_game_processes(setup_.process_table(), game);
    // No running process counts as success with an empty GameEnding, not as a Failure.
    if (names.empty()) return GameEnding{};
    // The ender gets the table source rather than the list searched above, so it is able to read
    // the processes again.
    return end_game_processes(names, game_image_ender(setup_.process_table, game));
  } catch (const std::exception& e) {
    return Failure{platform::failure_kind_of(e), e.what()};
  }
}

bool GameSession::running() const {
  return !find_game_processes(setup_.process_table(), program()).empty();
}

std::filesystem::path GameSession::folder_picker_start() const {
  std::filesystem::path start = launcher()->game_dir();
  std::error_code ec;
  // With only /games present, /games/a/b climbs through /games/a to /games. has_relative_path()
  // ends the climb at a root, whose parent is itself and would loop forever. A relative path with
  // no existing folder ends up empty.
  while (!start.empty() && !std::filesystem::is_directory(start, ec) && start.has_relative_path())
    start = start.parent_path();
  return start;
}

Outcome<std::filesystem::path> GameSession::open_folder(GameFolder which) const {
  const GameLocation game = location();
  // Whatever is neither GAME_ROOT nor MODS falls to the map folder, so a new GameFolder value
  // needs its own branch here.
  const std::filesystem::path folder = which == GameFolder::GAME_ROOT ? game.root
                                       : which == GameFolder::MODS    ? game.resource_dir("mod")
                                                                      : game.resource_dir("map");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return Failure{FailureKind::NOT_FOUND, "文件夹不存在：" + path_text(folder)};
  try {
    setup_.open_folder(path_text(folder));
  } catch (const std::exception& e) {
    return Failure{platform::failure_kind_of(e), std::string("打开目录失败：") + e.what()};
  }
  return folder;
}

DiagnoseStatus GameSession::diagnose_status() const {
  // One loaded monitor fills both fields, so a swap in between cannot pair one monitor's alert
  // with another's running state.
  const auto monitor = this->monitor();
  auto alert = monitor->last_alert();
  return DiagnoseStatus{.enabled = read_game_settings(config_).diagnose_enabled,
                        .monitoring = monitor->running(),
                        .last_alert = std::move(alert)};
}

void GameSession::set_diagnose_enabled(bool on) const {
  // Stored before the stop, so a launch that reads the settings after the stop finds diagnosis off
  // and does not begin monitoring again.
  store_diagnose_enabled(config_, on);
  if (!on) monitor()->stop();
}

DiagnosisReport GameSession::diagnose() const {
  // The local pointers keep launcher and monitor alive while run_diagnosis() works with a bare
  // reference and pointer.
  const auto launcher = this->launcher();
  const auto probes = DiagnosisProbes::like(environment_for(launcher));
  const auto monitor = this->monitor();
  return run_diagnosis(*launcher, monitor.get(), probes);
}

}  // namespace hvk
