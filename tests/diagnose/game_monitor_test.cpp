/*
 * Runs GameMonitor against a fake game world in which the test decides which processes exist,
 * which of them hang and what time it is. A test sets the process list, starts monitoring, moves
 * the clock with step_to() and then looks at the alerts, the exit hook count, the log and
 * running(). The state has to be set before begin() or step_to(), because the poll that follows
 * reads it. The fixture's callbacks store what they receive under mutex_, and the accessors copy
 * it out under the same lock. Tests that go through a table of launches build a new world and
 * monitor per case, so each starts at time zero.
 */
#include "backend/diagnose/game_monitor.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "backend/core/path_text.hpp"
#include "tests/support/fake_game_world.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

// The id 812 is the one the tests put in the set of hung ids, so a hung set of {812} means this
// process.
const GameProcess GAME{"RustedWarfare.exe", 812};

// A copy of one alert together with the fake clock's time at which it arrived, so a test can check
// when an alert came as well as what it said.
struct SeenAlert {
  std::string kind;
  std::string title;
  std::string message;
  std::optional<std::string> detail;
  std::string time;
  double at = 0.0;
};

// Binary mode keeps "\r\n" as written on every platform. The stream closes on return, so the text
// is in the file before the next step of the clock.
void append(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

class GameMonitorTest : public ::testing::Test {
 protected:
  GameMonitorTest() {
    test::write_file(game_dir() / "RustedWarfare.exe", "");
    std::filesystem::create_directories(dir_ / "home");
  }

  std::filesystem::path game_dir() const { return dir_ / "game"; }

  // Builds the monitor on the first call and returns the same one afterwards. Both callbacks
  // record first and throw afterwards, so a test that makes them fail can still count the calls.
  GameMonitor& monitor() {
    if (!monitor_) {
      monitor_ = std::make_unique<GameMonitor>(
          std::make_shared<GameLauncher>(path_text(game_dir())),
          [this](const Alert& alert) {
            {
              std::lock_guard lock(mutex_);
              alerts_.push_back({alert.kind, alert.title, alert.message, alert.detail, alert.time,
                                 world_.elapsed()});
            }
            // Read after the lock is released, which is why the flag is atomic.
            if (alert_fails_) throw std::runtime_error("page gone");
          },
          [this] {
            {
              std::lock_guard lock(mutex_);
              ++exits_;
            }
            if (exit_fails_) throw std::runtime_error("backup failed");
          },
          world_.environment(dir_ / "home"));
    }
    return *monitor_;
  }

  // Starts monitoring and waits for the first poll, which runs at once.
  void begin() {
    // Taken before begin(), since the first poll may already have run by the time await_polls() is
    // called. A count read later could include that poll and wait for one more.
    const int before = world_.polls();
    monitor().begin();
    ASSERT_TRUE(world_.await_polls(before + 1));
  }
  void step_to(double seconds) { ASSERT_TRUE(world_.step_to(seconds)); }

  std::vector<SeenAlert> alerts() {
    std::lock_guard lock(mutex_);
    return alerts_;
  }
  int exits() {
    std::lock_guard lock(mutex_);
    return exits_;
  }

  test::TempDir dir_;
  test::FakeGameWorld world_;
  test::LogCapture log_;
  std::mutex mutex_;
  std::vector<SeenAlert> alerts_;
  int exits_ = 0;
  std::atomic<bool> alert_fails_ = false;
  std::atomic<bool> exit_fails_ = false;
  // Declared last and so destroyed first: the callbacks use mutex_, alerts_, exits_ and world_,
  // which must outlive the monitor.
  std::unique_ptr<GameMonitor> monitor_;
};

// The running time counts from begin() and not from the first sighting: the game is seen at 3 and
// gone at 20, and the message says 20 seconds, not 17. An early exit raises the alert, runs the
// exit hook and ends monitoring.
TEST_F(GameMonitorTest, GameSeenThenGoneAfter20SecondsIsAnEarlyExit) {
  begin();
  EXPECT_TRUE(monitor().running());
  world_.set_procs({GAME});
  step_to(3);
  EXPECT_TRUE(log_.contains(
      "[INFO] backend.diagnoser: 游戏进程出现，开始监测：[('RustedWarfare.exe', 812)]"));
  world_.set_procs({});
  step_to(20);

  const auto seen = alerts();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "crash");
  EXPECT_EQ(seen[0].title, "游戏异常退出");
  EXPECT_EQ(seen[0].message, "游戏启动仅 20 秒便退出了，可能是闪退或启动即崩溃。");
  EXPECT_EQ(seen[0].detail, "建议到「设置 → 故障诊断」运行完整诊断，并检查游戏目录是否完整。");
  EXPECT_EQ(exits(), 1);
  EXPECT_FALSE(monitor().running());
  const auto last = monitor().last_alert();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->message, seen[0].message);
  EXPECT_EQ(last->time.size(), 19u);
  EXPECT_EQ(seen[0].time, last->time);
  EXPECT_TRUE(log_.contains(
      "[WARNING] backend.diagnoser: 游戏故障告警 [crash] 游戏异常退出：游戏启动仅 20 秒"));
}

// The game is there at the first poll and gone at 30.9, which is past the early exit limit. The
// log says 30 seconds because the fraction is dropped. The hook runs as it does for a crash, but
// no alert is kept.
TEST_F(GameMonitorTest, GameGoneAfter30SecondsEndedNormally) {
  world_.set_procs({GAME});
  begin();
  world_.set_procs({});
  step_to(30.9);
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(
      log_.contains("[INFO] backend.diagnoser: 游戏进程已退出（运行 30 秒），视为正常关闭"));
  EXPECT_EQ(exits(), 1);
  EXPECT_FALSE(monitor().running());
  EXPECT_FALSE(monitor().last_alert());
}

// Sixty seconds without a game is still accepted, 61 is not. The hook stays silent because no game
// was found that could have exited.
TEST_F(GameMonitorTest, NoGameForMoreThan60SecondsIsALaunchFailure) {
  begin();
  step_to(30);
  step_to(60);
  EXPECT_TRUE(alerts().empty());
  step_to(61);
  const auto seen = alerts();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "crash");
  EXPECT_EQ(seen[0].title, "游戏可能启动失败");
  EXPECT_EQ(seen[0].message, "启动后长时间未检测到游戏进程，可能是缺少运行库或游戏文件损坏。");
  EXPECT_EQ(seen[0].detail, "请到「设置 → 故障诊断」运行一次完整诊断，并根据提示检查游戏目录。");
  EXPECT_FALSE(monitor().running());
  EXPECT_EQ(exits(), 0);
}

// The count starts at the first hung poll and is compared at each later one. In the first case the
// poll at 9 sees 9 s and the poll at 12 sees 12 s, so the alert comes at 12; the second hang lasts
// from 18 to 78 and stays silent because this launch has had its alert. In the second case the
// poll at 6 clears the count, which restarts at 9 and reaches 10 s at 19.
TEST_F(GameMonitorTest, HangAlertsOncePerLaunchAfterTenSecondsOfHanging) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, bool>> polls;  // time, hung; the first poll is at 0
    std::vector<double> alert_times;
  };
  const Case cases[] = {
      {"hung for 12 s, recovers, hangs a minute more",
       {{0, true},
        {3, true},
        {6, true},
        {9, true},
        {12, true},
        {15, false},
        {18, true},
        {30, true},
        {78, true}},
       {12}},
      {"a responding poll restarts the count",
       {{0, true}, {6, false}, {9, true}, {15, true}, {19, true}},
       {19}},
      {"exactly the threshold", {{0, true}, {10, true}}, {10}},
      {"never long enough", {{0, true}, {9, true}, {12, false}, {15, true}, {24, true}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeGameWorld world;
    std::vector<double> times;
    // The exit hook is left empty: the game stays in the process list throughout each case, so no
    // exit is reached.
    GameMonitor monitor(
        std::make_shared<GameLauncher>(path_text(game_dir())),
        [&](const Alert& alert) {
          EXPECT_EQ(alert.kind, "hang");
          EXPECT_EQ(alert.title, "游戏可能卡死");
          EXPECT_EQ(alert.message, "游戏已无响应超过 10 秒，可能是卡死或崩溃前兆。");
          EXPECT_EQ(alert.detail,
                    "可以到首页点击「结束游戏」强制退出后重新启动；频繁卡死请检查是否缺少运行库。");
          times.push_back(world.elapsed());
        },
        {}, world.environment(dir_ / "home"));
    const auto hung = [](bool h) {
      return h ? std::set<std::int64_t>{812} : std::set<std::int64_t>{};
    };
    // The first poll runs as soon as monitoring begins, so the state for time 0 has to be in place
    // before that.
    world.set_procs({GAME}, hung(c.polls[0].second));
    monitor.begin();
    ASSERT_TRUE(world.await_polls(1));
    for (std::size_t i = 1; i < c.polls.size(); ++i) {
      world.set_procs({GAME}, hung(c.polls[i].second));
      ASSERT_TRUE(world.step_to(c.polls[i].first));
    }
    EXPECT_EQ(times, c.alert_times);
    // A hang alert does not end monitoring, as the game may recover or exit later.
    EXPECT_TRUE(monitor.running());
  }
}

// The game hangs from 0, is reported at 10 and is gone at 40. A run of 40 seconds would otherwise
// be logged as a normal end; after the hang it gets neither that line nor a second alert.
TEST_F(GameMonitorTest, AfterAHangAlertAnExitIsNotCalledNormalButTheHookRuns) {
  world_.set_procs({GAME}, {812});
  begin();
  step_to(10);
  ASSERT_EQ(alerts().size(), 1u);
  world_.set_procs({});
  step_to(40);
  EXPECT_EQ(alerts().size(), 1u);
  EXPECT_FALSE(log_.contains("视为正常关闭"));
  EXPECT_EQ(exits(), 1);
}

TEST_F(GameMonitorTest, NewErrorLinesOfEachWatchedLogRaiseOneAlertPerFile) {
  // This line would match as an error, but it was in the file before begin(), so it is not
  // counted.
  test::write_file(game_dir() / "log.txt", "old Exception before the launch\n");
  test::write_file(game_dir() / "error.log", "");
  world_.set_procs({GAME});
  begin();

  const std::string long_line = "FATAL " + std::string(144, 'a');  // 150 characters
  // Seven of the nine lines count: "all fine" has no error word, and in "NullPointerException" the
  // word is only part of a longer one. The detail joins the first five matches, trimmed of outer
  // spaces and cut to 100 characters each, so the access violation and the missing file appear in
  // the number alone.
  append(game_dir() / "log.txt", long_line + "\r\n" +
                                     "  Exception in thread main  \n"
                                     "all fine\n"
                                     "NullPointerException at x\n"
                                     "CRASH!\n"
                                     "Out Of Memory\n"
                                     "stack overflow in 致命 code\n"
                                     "access violation at 0x0\n"
                                     "missing file units/tank.ini\n");
  append(game_dir() / "error.log", "assert failed\n");
  // Created after begin(): not watched.
  test::write_file(game_dir() / "new.log", "fatal\n");
  step_to(3);

  auto seen = alerts();
  ASSERT_EQ(seen.size(), 2u);
  // The test does not depend on which file is reported first. Sorting by message puts error.log
  // before log.txt.
  std::sort(seen.begin(), seen.end(),
            [](const SeenAlert& a, const SeenAlert& b) { return a.message < b.message; });
  EXPECT_EQ(seen[0].kind, "log");
  EXPECT_EQ(seen[0].title, "游戏日志出现异常");
  EXPECT_EQ(seen[0].message, "日志 error.log 中检测到 1 条错误记录。");
  EXPECT_EQ(seen[0].detail, "assert failed");
  EXPECT_EQ(seen[1].message, "日志 log.txt 中检测到 7 条错误记录。");
  EXPECT_EQ(seen[1].detail, long_line.substr(0, 100) +
                                "；Exception in thread main；CRASH!；Out Of Memory；"
                                "stack overflow in 致命 code");
}

// The alert at 3 starts a cooldown of 60 seconds, so polls at 33 and 62.9 raise nothing and the
// one at 63 does. The read position stays behind "fatal A" meanwhile, which is why B and C arrive
// together and A is not repeated.
TEST_F(GameMonitorTest, LogsAreNotReadDuringTheCooldownAndReadWholeAfterIt) {
  const auto log = game_dir() / "log.txt";
  test::write_file(log, "");
  world_.set_procs({GAME});
  begin();
  append(log, "fatal A\n");
  step_to(3);
  ASSERT_EQ(alerts().size(), 1u);
  append(log, "fatal B\n");
  step_to(33);
  step_to(62.9);
  EXPECT_EQ(alerts().size(), 1u);
  append(log, "fatal C\n");
  step_to(63);
  const auto seen = alerts();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].message, "日志 log.txt 中检测到 2 条错误记录。");
  EXPECT_EQ(seen[1].detail, "fatal B；fatal C");
  EXPECT_EQ(seen[1].at, 63);
}

TEST_F(GameMonitorTest, FailingCallbacksAreLoggedAndMonitoringGoesOn) {
  alert_fails_ = true;
  exit_fails_ = true;
  world_.set_procs({GAME}, {812});
  begin();
  step_to(10);
  EXPECT_TRUE(log_.contains("[ERROR] backend.diagnoser: 派发游戏故障告警失败"));
  // The alert is kept although handing it to the callback failed.
  ASSERT_TRUE(monitor().last_alert());
  EXPECT_EQ(monitor().last_alert()->kind, "hang");
  EXPECT_TRUE(monitor().running());

  // The poll at 13 fails in its query. The error is logged and the loop goes on, so the poll at 40
  // can still notice that the game is gone.
  world_.set_query_fails(true);
  step_to(13);
  EXPECT_TRUE(log_.contains("[ERROR] backend.diagnoser: 游戏监控轮询异常"));
  EXPECT_TRUE(monitor().running());

  world_.set_query_fails(false);
  world_.set_procs({});
  step_to(40);
  EXPECT_EQ(exits(), 1);
  EXPECT_TRUE(log_.contains("[ERROR] backend.diagnoser: 游戏退出回调执行失败"));
  EXPECT_FALSE(monitor().running());
}

TEST_F(GameMonitorTest, StopEndsWithoutAlertOrHook) {
  world_.set_procs({GAME});
  begin();
  monitor().stop();
  EXPECT_FALSE(monitor().running());
  world_.set_procs({});
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(exits(), 0);
}

// Each case would have had an effect without the stop: an alert and the hook at 5, the hook at 40,
// a launch failure at 61, and a hang alert at 20 for a game hung since 0. After the stop not even
// last_alert() may be set.
TEST_F(GameMonitorTest, AStopDuringAPollsQueryWinsOverWhatThePollWouldDo) {
  struct Case {
    const char* name;
    bool seen_before;  // the game was found by an earlier poll
    bool hung;
    double at;  // when the stopped poll runs
  };
  const Case cases[] = {
      {"early exit", true, false, 5},
      {"end after a normal run", true, false, 40},
      {"launch failure", false, false, 61},
      {"hang past the threshold", true, true, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeGameWorld world;
    int alerts = 0;
    int exits = 0;
    GameMonitor monitor(
        std::make_shared<GameLauncher>(path_text(game_dir())), [&](const Alert&) { ++alerts; },
        [&] { ++exits; }, world.environment(dir_ / "home"));
    const std::set<std::int64_t> hung =
        c.hung ? std::set<std::int64_t>{812} : std::set<std::int64_t>{};
    if (c.seen_before) world.set_procs({GAME}, hung);
    monitor.begin();
    ASSERT_TRUE(world.await_polls(1));
    // The poll has passed its check that monitoring is on; the game is ended through the program
    // (which stops the monitor first) before the poll's query answers.
    world.during_next_query([&] {
      monitor.stop();
      // The hung case keeps its process listed, so that the query answers with a hung game and not
      // with an exit.
      if (!c.hung) world.set_procs({});
    });
    ASSERT_TRUE(world.step_to(c.at));
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(monitor.running());
    EXPECT_FALSE(monitor.last_alert());
  }
}

// Every round stops and begins again before the clock moves. A loop that outlived its stop would
// wait beside the new one and raise the maximum above 1.
TEST_F(GameMonitorTest, EveryBeginLeavesExactlyOneWatchLoop) {
  begin();
  for (int i = 1; i <= 200; ++i) {
    monitor().stop();
    monitor().begin();
    step_to(i);
    ASSERT_TRUE(monitor().running());
  }
  EXPECT_EQ(world_.most_loops_waiting(), 1);

  // A second launch after the first game ended also gets a loop.
  world_.set_procs({GAME});
  // The last begin() of the loop happened at 199, so the game that is gone at 301 ran for 102
  // seconds and ends normally.
  step_to(300);
  world_.set_procs({});
  step_to(301);
  ASSERT_FALSE(monitor().running());
  begin();
  EXPECT_TRUE(monitor().running());
  EXPECT_EQ(world_.most_loops_waiting(), 1);
}

// The second begin() comes at 10 and the game is gone at 30, which makes 20 seconds and so an
// early exit. The earlier hang alert does not silence this one, because the new begin() starts a
// new launch.
TEST_F(GameMonitorTest, BeginWhileTheGameRunsCountsFromTheNewBeginAndKeepsTheLastAlert) {
  world_.set_procs({GAME}, {812});
  begin();
  step_to(10);
  const auto hang = monitor().last_alert();
  ASSERT_TRUE(hang);

  world_.set_procs({GAME});
  monitor().begin();
  EXPECT_EQ(monitor().last_alert(), hang);
  step_to(13);
  world_.set_procs({});
  step_to(30);
  const auto seen = alerts();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].message, "游戏启动仅 20 秒便退出了，可能是闪退或启动即崩溃。");
}

}  // namespace
}  // namespace hvk
