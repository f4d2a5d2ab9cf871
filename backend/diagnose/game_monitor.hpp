#pragma once

// Watches a launched game from outside (its processes are known only by image name): raises an
// alert when the game fails to start, exits soon after launch, stops responding or writes error
// lines into its logs, and calls the after-game hook when the game has ended.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/core/background_jobs.hpp"
#include "backend/core/logging.hpp"
#include "backend/game/game_launcher.hpp"
#include "backend/game/game_processes.hpp"

namespace hvk {

inline constexpr std::string_view ALERT_CRASH = "crash";
inline constexpr std::string_view ALERT_HANG = "hang";
inline constexpr std::string_view ALERT_LOG = "log";

// Seconds.
inline constexpr double POLL_INTERVAL = 3.0;
inline constexpr double LAUNCH_WAIT_TIMEOUT = 60.0;
inline constexpr double CRASH_MIN_RUNTIME = 25.0;
inline constexpr double HANG_THRESHOLD = 10.0;
inline constexpr double LOG_ALERT_COOLDOWN = 60.0;

struct Alert {
  std::string kind;
  std::string title;
  std::string message;
  std::optional<std::string> detail;
  std::string time;  // local time of the alert, "%Y-%m-%d %H:%M:%S"
};

// What the monitor reads of the world; tests replace each part.
struct MonitorEnvironment {
  std::filesystem::path home;   // where the game's Documents folders are looked for
  std::function<double()> now;  // wall-clock seconds
  std::function<std::vector<GameProcess>()> game_procs;
  std::function<bool(std::int64_t pid)> process_hung;
  // Waits at most `seconds` between two polls, ending early when `stop` is requested; true when
  // it is.
  std::function<bool(std::stop_token stop, double seconds)> pause;

  // The real clock and probes: the game's processes are those of `game` (asked at every query, so
  // a game installed later is found) in the table from `processes`.
  static MonitorEnvironment system(std::filesystem::path home, ProcessTableSource processes,
                                   std::function<GameProgram()> game);
};

class GameMonitor {
 public:
  using AlertCallback = std::function<void(const Alert& alert)>;
  using ExitCallback = std::function<void()>;

  GameMonitor(std::shared_ptr<const GameLauncher> launcher, AlertCallback on_alert,
              ExitCallback on_exit, MonitorEnvironment environment);
  // Stops and waits for the watch loop, which takes at most one poll. Never called on the loop
  // itself (from the callbacks), which cannot wait for its own end.
  ~GameMonitor();
  GameMonitor(const GameMonitor&) = delete;
  GameMonitor& operator=(const GameMonitor&) = delete;

  bool running() const;
  // Starts or restarts monitoring for a game that has just been launched; afterwards exactly one
  // watch loop runs.
  void begin();
  // Ends monitoring without any alert or hook.
  void stop();
  // The latest alert, replaced whole by each new one and never cleared; null before the first.
  std::shared_ptr<const Alert> last_alert() const { return last_alert_.load(); }

 private:
  // What begin() resets; the generation tells a poll that a begin() came while it ran.
  struct Session {
    std::uint64_t generation = 0;
    double start_time = 0.0;
    std::optional<std::vector<GameProcess>> last_procs;
    double hang_since = 0.0;
    bool hang_alerted = false;
    double last_log_alert = 0.0;
  };
  using LogTails = std::vector<std::pair<std::filesystem::path, std::uintmax_t>>;

  void run(std::stop_token shutdown);
  void poll();
  void check_logs(std::uint64_t generation, double now);
  void record_alert(std::string_view kind, std::string title, std::string message,
                    std::optional<std::string> detail = std::nullopt);
  // Ends monitoring when it is still on and no begin() has come since `generation` was read;
  // false when a stop() or begin() came first, so the poll must not act on what it saw.
  bool end_session(std::uint64_t generation);

  std::shared_ptr<const GameLauncher> launcher_;
  AlertCallback on_alert_;
  ExitCallback on_exit_;
  MonitorEnvironment env_;
  Logger log_;

  mutable std::mutex lock_;  // guards everything below but the last alert and the loop's owner
  bool active_ = false;
  bool loop_alive_ = false;
  // Requested when monitoring ends, which wakes the loop's pause; a begin() that finds it used
  // while the loop is still alive gives the loop a fresh one, so the loop goes on.
  std::stop_source wake_;
  Session session_;
  LogTails log_tails_;

  std::atomic<std::shared_ptr<const Alert>> last_alert_;
  // The watch loop's thread; last, so that it ends before anything it uses goes.
  BackgroundJobs jobs_;
};

}  // namespace hvk
