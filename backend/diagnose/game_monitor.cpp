/*
 * Watches a started game from a loop thread and raises alerts for a failed launch, an early exit,
 * a hang and new error lines in its logs. begin() opens a session and starts the loop or keeps a
 * living one; run() then polls and pauses in turn until wake_ is stopped. poll() works on a copy
 * of the session and writes back only while that session is still current, which its generation
 * number tells. The session, the log tails and wake_ are guarded by lock_, while system queries,
 * alerts and callbacks run without holding it.
 */
#include "backend/diagnose/game_monitor.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>

#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/diagnose/log_errors.hpp"
#include "backend/game/game_folders.hpp"
#include "backend/platform/thread_name.hpp"

namespace hvk {
namespace {

constexpr std::size_t DETAIL_LINES = 5;
constexpr std::size_t DETAIL_LINE_LENGTH = 100;

std::string local_time_at(double seconds) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>(seconds));
  return format_local_time(std::chrono::system_clock::time_point(since_epoch), RECORD_TIME_FORMAT);
}

// Cuts off the fraction, so 12.9 is shown as 12 seconds.
long long whole_seconds(double seconds) {
  return static_cast<long long>(seconds);
}

// The bytes appended to a file past `offset`; nothing when it cannot be read.
std::optional<std::string> read_from(const std::filesystem::path& path, std::uintmax_t offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

MonitorEnvironment MonitorEnvironment::system(std::filesystem::path home,
                                              ProcessTableSource processes,
                                              std::function<GameProgram()> game) {
  MonitorEnvironment env;
  env.home = std::move(home);
  env.now = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Both sources are called anew for each query, so a changed game program is picked up at the
  // next poll. The `::hvk::` is needed because the member of the same name hides the free function
  // here.
  env.game_procs = [processes = std::move(processes), game = std::move(game)] {
    return ::hvk::game_procs(processes(), game());
  };
  env.process_hung = [](std::int64_t pid) { return ::hvk::process_hung(pid); };
  // The predicate is always false, so a spurious wake-up goes back to waiting and only the
  // time-out or a stop request ends the pause. The mutex guards nothing; the wait just needs one.
  env.pause = [](std::stop_token stop, double seconds) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
    return stop.stop_requested();
  };
  return env;
}

GameMonitor::GameMonitor(std::shared_ptr<const GameLauncher> launcher, AlertCallback on_alert,
                         ExitCallback on_exit, MonitorEnvironment environment)
    : launcher_(std::move(launcher)),
      on_alert_(std::move(on_alert)),
      on_exit_(std::move(on_exit)),
      env_(std::move(environment)),
      log_(get_logger(logger_names::DIAGNOSER)),
      jobs_(platform::set_current_thread_name) {}

// stop() ends the session and wakes a pausing loop, and the join then waits until run() has left,
// since it uses the members of this object.
GameMonitor::~GameMonitor() {
  stop();
  jobs_.stop_and_join();
}

bool GameMonitor::running() const {
  std::lock_guard hold(lock_);
  return active_;
}

// Files are listed and measured before the lock is taken, so slow disk access does not block
// stop() or running().
void GameMonitor::begin() {
  // Only the log files there now are watched, from their present ends.
  LogTails tails;
  for (const auto& file : find_log_files(launcher_->location().root, env_.home)) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec) tails.emplace_back(file, size);
  }
  const double now = env_.now();

  std::lock_guard hold(lock_);
  active_ = true;
  // The number is carried over the reset and raised, so a poll still working for the previous
  // session sees a mismatch and drops its results.
  const std::uint64_t generation = session_.generation + 1;
  session_ = Session{};
  session_.generation = generation;
  session_.start_time = now;
  log_tails_ = std::move(tails);
  // A stop_source cannot be reset once stopped, so a new session needs a new one. One not yet
  // stopped is kept, as the loop may be pausing on its token.
  if (wake_.stop_requested()) wake_ = std::stop_source();
  // A loop decides to end only under this lock, so one seen alive here goes on polling.
  if (!loop_alive_)
    loop_alive_ =
        jobs_.start("game-monitor", [this](std::stop_token shutdown) { run(std::move(shutdown)); });
}

void GameMonitor::stop() {
  std::lock_guard hold(lock_);
  active_ = false;
  wake_.request_stop();
}

// Lets exactly one side end a session: true means the caller did it and may report the end; false
// means that stop() or a newer begin() came first.
bool GameMonitor::end_session(std::uint64_t generation) {
  std::lock_guard hold(lock_);
  if (!active_ || session_.generation != generation) return false;
  active_ = false;
  wake_.request_stop();
  return true;
}

void GameMonitor::run(std::stop_token shutdown) {
  // The owner's stop ends monitoring as stop() does.
  const std::stop_callback on_shutdown(shutdown, [this] { stop(); });
  for (;;) {
    std::stop_token wake;
    {
      std::lock_guard hold(lock_);
      // The check and the clearing of loop_alive_ share one lock, so begin() sees either a loop
      // that will go on or none, and starts a new one in the second case.
      if (wake_.stop_requested()) {
        loop_alive_ = false;
        return;
      }
      // Taken before polling, so a stop that comes during poll() makes the pause below return at
      // once.
      wake = wake_.get_token();
    }
    try {
      // An exception costs this one poll; the loop logs it and tries again after the pause.
      poll();
    } catch (const std::exception& e) {
      log_->error("游戏监控轮询异常\n{}", e.what());
    } catch (...) {
      log_->error("游戏监控轮询异常");
    }
    try {
      env_.pause(wake, POLL_INTERVAL);
    } catch (...) {
      // Without a working pause the loop would spin, so monitoring ends and the next pass leaves
      // the loop.
      stop();
    }
  }
}

void GameMonitor::poll() {
  Session seen;
  {
    std::lock_guard hold(lock_);
    if (!active_) return;
    seen = session_;
  }
  std::vector<GameProcess> procs = env_.game_procs();
  const double now = env_.now();

  // No value means that no process has been seen since begin(), so an empty list is a launch still
  // under way and not an exit.
  if (!seen.last_procs) {
    if (procs.empty()) {
      if (now - seen.start_time > LAUNCH_WAIT_TIMEOUT && end_session(seen.generation)) {
        record_alert(ALERT_CRASH, "游戏可能启动失败",
                     "启动后长时间未检测到游戏进程，可能是缺少运行库或游戏文件损坏。",
                     "请到「设置 → 故障诊断」运行一次完整诊断，并根据提示检查游戏目录。");
      }
      return;
    }
    log_->info("游戏进程出现，开始监测：{}", describe_processes(procs));
  } else if (procs.empty()) {
    // Ended here, before the alert and the hook: a stop() that came during the query (the game
    // ended through the program) wins, and one that comes later finds nothing left to stop.
    if (!end_session(seen.generation)) return;
    // Counted from begin(), not from the first sight of a process, so the launch time is included.
    const double runtime = now - seen.start_time;
    if (runtime < CRASH_MIN_RUNTIME) {
      record_alert(ALERT_CRASH, "游戏异常退出",
                   "游戏启动仅 " + std::to_string(whole_seconds(runtime)) +
                       " 秒便退出了，可能是闪退或启动即崩溃。",
                   "建议到「设置 → 故障诊断」运行完整诊断，并检查游戏目录是否完整。");
    } else if (!seen.hang_alerted) {
      // After a hang alert the exit is neither reported as a crash nor logged as a normal close.
      log_->info("游戏进程已退出（运行 {} 秒），视为正常关闭", whole_seconds(runtime));
    }
    // Runs after early and normal exits alike, but not after a launch that never showed a process.
    // No lock is held, so the hook may call begin(); the new session then goes on in this same
    // loop.
    if (on_exit_) {
      try {
        on_exit_();
      } catch (const std::exception& e) {
        log_->error("游戏退出回调执行失败\n{}", e.what());
      } catch (...) {
        log_->error("游戏退出回调执行失败");
      }
    }
    return;
  }

  std::vector<std::int64_t> hung;
  for (const auto& process : procs) {
    if (env_.process_hung(process.pid)) hung.push_back(process.pid);
  }
  bool raise_hang = false;
  if (!hung.empty()) {
    // 0.0 stands for no hang in progress. The first hung poll only notes the time, and the alert
    // comes at a later poll once HANG_THRESHOLD has passed. One poll without a hung process starts
    // the count again.
    if (seen.hang_since == 0.0) {
      seen.hang_since = now;
    } else if (!seen.hang_alerted && now - seen.hang_since >= HANG_THRESHOLD) {
      seen.hang_alerted = true;
      raise_hang = true;
    }
  } else {
    // At most one hang alert per launch: the flag stays.
    seen.hang_since = 0.0;
  }
  {
    std::lock_guard hold(lock_);
    // The queries above took time without the lock. If the session ended or was replaced
    // meanwhile, its results are dropped and no hang alert is raised.
    if (!active_ || session_.generation != seen.generation) return;
    session_.last_procs = std::move(procs);
    session_.hang_since = seen.hang_since;
    session_.hang_alerted = seen.hang_alerted;
  }
  if (raise_hang) {
    record_alert(ALERT_HANG, "游戏可能卡死",
                 "游戏已无响应超过 " + std::to_string(whole_seconds(HANG_THRESHOLD)) +
                     " 秒，可能是卡死或崩溃前兆。",
                 "可以到首页点击「结束游戏」强制退出后重新启动；频繁卡死请检查是否缺少运行库。");
  }
  check_logs(seen.generation, now);
}

void GameMonitor::check_logs(std::uint64_t generation, double now) {
  LogTails tails;
  {
    std::lock_guard hold(lock_);
    if (!active_ || session_.generation != generation) return;
    // Sizes stay put during the cooldown, so what is written meanwhile is read after it.
    if (now - session_.last_log_alert < LOG_ALERT_COOLDOWN) return;
    tails = log_tails_;
  }
  // Goes through the copy, so files are read without the lock. With 1000 remembered and a size of
  // 1300, reading starts at byte 1000.
  for (const auto& [path, remembered] : tails) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size <= remembered) continue;
    const auto bytes = read_from(path, remembered);
    // The remembered size is left alone, so the same bytes are tried again at a later poll.
    if (!bytes) continue;
    {
      std::lock_guard hold(lock_);
      if (!active_ || session_.generation != generation) return;
      for (auto& [watched, known] : log_tails_) {
        // Moved forward before the lines are judged, so text without errors is not scanned again
        // either.
        if (watched == path) known = size;
      }
    }
    const std::string text = drop_invalid_utf8(*bytes);
    std::vector<std::string_view> hits;
    for (const auto line : split_log_lines(text)) {
      if (is_log_error_line(line)) hits.push_back(line);
    }
    if (hits.empty()) continue;
    {
      std::lock_guard hold(lock_);
      if (!active_ || session_.generation != generation) return;
      // Starts the cooldown for later polls. This pass goes on, so another log with errors can
      // still raise its own alert.
      session_.last_log_alert = now;
    }
    std::string detail;
    // The detail quotes the first few lines, shortened, while the message gives the full number of
    // hits.
    for (std::size_t i = 0; i < hits.size() && i < DETAIL_LINES; ++i) {
      if (i > 0) detail += "；";
      detail += first_code_points(trim(hits[i]), DETAIL_LINE_LENGTH);
    }
    record_alert(ALERT_LOG, "游戏日志出现异常",
                 "日志 " + path_text(path.filename()) + " 中检测到 " + std::to_string(hits.size()) +
                     " 条错误记录。",
                 std::move(detail));
  }
}

void GameMonitor::record_alert(std::string_view kind, std::string title, std::string message,
                               std::optional<std::string> detail) {
  auto alert = std::make_shared<const Alert>(Alert{.kind = std::string(kind),
                                                   .title = std::move(title),
                                                   .message = std::move(message),
                                                   .detail = std::move(detail),
                                                   .time = local_time_at(env_.now())});
  // Stored before the callback runs, so the alert is kept even when on_alert_ is empty or throws.
  last_alert_.store(alert);
  log_->warn("游戏故障告警 [{}] {}：{}", alert->kind, alert->title, alert->message);
  if (!on_alert_) return;
  try {
    on_alert_(*alert);
  } catch (const std::exception& e) {
    log_->error("派发游戏故障告警失败\n{}", e.what());
  } catch (...) {
    log_->error("派发游戏故障告警失败");
  }
}

}  // namespace hvk
