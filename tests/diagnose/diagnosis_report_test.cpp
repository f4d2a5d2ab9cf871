/*
 * Runs the diagnosis on a temporary home and game folder and checks the report's items, their
 * order and its summary. Programs, saves and logs are real files under dir_, while processes, hung
 * ids and free space come from system_ through the functions that probes() builds. A monitor is
 * optional and adds a seventh item once it holds an alert. The summary and the status words are
 * also checked alone at the end.
 */
#include "backend/diagnose/diagnosis_report.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "backend/core/path_text.hpp"
#include "tests/support/fake_game_world.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {

// Lets a failed comparison print a readable item. GoogleTest finds it by argument-dependent
// lookup, so it has to stand in hvk itself and not in the unnamed namespace.
void PrintTo(const DiagnosisItem& item, std::ostream* out) {
  *out << item.id << " " << to_string(item.status) << " " << item.label << ": " << item.message;
}

namespace {

constexpr std::uintmax_t GIB = 1073741824;
constexpr CheckStatus OK = CheckStatus::OK;
constexpr CheckStatus INFO = CheckStatus::INFO;
constexpr CheckStatus WARN = CheckStatus::WARN;
constexpr CheckStatus FAULT = CheckStatus::FAULT;

// What the probes report.
struct SystemState {
  std::vector<GameProcess> procs;
  std::set<std::int64_t> hung;
  // Makes the process probe throw.
  bool query_fails = false;
  // Without a value the free-space probe throws.
  std::optional<std::uintmax_t> free = 20 * GIB;
};

class DiagnosisReportTest : public ::testing::Test {
 protected:
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path game() const { return dir_ / "game"; }
  // The second place, beside the game folder, where the report finds saves and logs.
  std::filesystem::path documents() const { return home() / "Documents" / "Rusted Warfare"; }
  GameLauncher launcher() const { return GameLauncher(path_text(game())); }

  // A game that is installed, runs and responds, with a save and a clean log.
  void healthy_game() {
    test::write_file(game() / "RustedWarfare.exe", "MZ");
    test::write_file(game() / "saves" / "a.rwsave", "s");
    test::write_file(game() / "log.txt", "started\n");
    system_.procs = {{"RustedWarfare.exe", 812}};
  }

  // The functions hold this and read system_ when they are called, so a test may change it right
  // up to report(). They must not outlive the fixture.
  DiagnosisProbes probes() {
    return DiagnosisProbes{
        .home = home(),
        .game_procs =
            [this] {
              if (system_.query_fails) throw std::runtime_error("query failed");
              return system_.procs;
            },
        .process_hung = [this](std::int64_t pid) { return system_.hung.contains(pid); },
        .free_space =
            [this](const std::filesystem::path& path) {
              // Kept so that a test can see which folder's disk was asked about.
              asked_ = path;
              // The same type of exception that std::filesystem::space throws on failure.
              if (!system_.free) throw std::filesystem::filesystem_error("space", path, {});
              return *system_.free;
            },
    };
  }

  DiagnosisReport report(const GameMonitor* monitor = nullptr) {
    return run_diagnosis(launcher(), monitor, probes());
  }
  static DiagnosisItem item_of(const DiagnosisReport& report, const std::string& id) {
    for (const auto& item : report.items) {
      if (item.id == id) return item;
    }
    // An unknown id gives a default item instead of ending the test here.
    return DiagnosisItem{};
  }

  test::TempDir dir_;
  SystemState system_;
  std::filesystem::path asked_;
};

TEST_F(DiagnosisReportTest, NoGameIsOneErrorAndNothingElseWrong) {
  // Nothing has been created under dir_. The missing saves and logs count as information, so one
  // absent game makes one error in the summary.
  const DiagnosisReport r = report();
  EXPECT_EQ(r.items,
            (std::vector<DiagnosisItem>{
                {"game", "游戏文件", FAULT,
                 "未找到游戏可执行文件：" + path_text(game() / "RustedWarfare.exe") +
                     "，请在「路径设置」中检查游戏安装目录"},
                {"process", "进程状态", INFO, "游戏当前未运行"},
                {"saves", "存档目录", INFO, "未找到存档目录（游戏未运行过或游戏路径有误）"},
                {"logs", "日志文件", INFO, "未找到游戏日志文件"},
                {"log_errors", "日志错误", OK, "日志未发现明显错误"},
                {"disk", "磁盘空间", OK, "游戏所在盘剩余 20.0 GB"}}));
  EXPECT_EQ(r.summary, "发现 1 项错误、0 项警告");
  // The game folder is asked about even though it does not exist here.
  EXPECT_EQ(asked_, game());
  // The time changes with each run, so just the length of its form is compared.
  EXPECT_EQ(r.checked_at.size(), std::string("2026-01-01 00:00:00").size());
}

TEST_F(DiagnosisReportTest, AHealthyGameHasSixGoodItems) {
  healthy_game();
  const DiagnosisReport r = report();
  ASSERT_EQ(r.items.size(), 6u);
  for (const auto& item : r.items)
    EXPECT_EQ(item.status, OK) << item.id << ": " << item.message;
  // The file holds two bytes, which round to 0.0 MB.
  EXPECT_EQ(item_of(r, "game").message, "已找到 RustedWarfare.exe（0.0 MB）");
  EXPECT_EQ(item_of(r, "process").message, "游戏正在运行（1 个进程）");
  EXPECT_EQ(r.summary, "各项检查均正常");
}

TEST_F(DiagnosisReportTest, ItemOutcomes) {
  healthy_game();
  struct Case {
    std::function<void(SystemState&)> arrange;
    std::string id;
    CheckStatus status;
    std::string message;
    std::string summary;
  };
  // The limit for free space is half a GiB and still counts as enough: one byte less is a warning,
  // although both print as 0.5 GB. A probe that throws gives INFO, which leaves the summary at all
  // normal, and a failed process query reads just like a game that is not running.
  const std::vector<Case> cases = {
      {[](auto& t) {
         t.procs = {{"RustedWarfare.exe", 1}, {"Rusted Warfare.exe", 2}};
         t.hung = {2};
       },
       "process", WARN, "检测到 2 个游戏进程，其中 1 个无响应", "发现 1 项警告，未发现致命错误"},
      {[](auto& t) { t.query_fails = true; }, "process", INFO, "游戏当前未运行", "各项检查均正常"},
      {[](auto& t) {
         t.procs = {{"RustedWarfare.exe", 1}, {"Rusted Warfare.exe", 2}};
       },
       "process", OK, "游戏正在运行（2 个进程）", "各项检查均正常"},
      {[](auto& t) { t.free = GIB / 2; }, "disk", OK, "游戏所在盘剩余 0.5 GB", "各项检查均正常"},
      {[](auto& t) { t.free = GIB / 2 - 1; }, "disk", WARN, "游戏所在盘剩余空间不足：0.5 GB",
       "发现 1 项警告，未发现致命错误"},
      {[](auto& t) { t.free = 0; }, "disk", WARN, "游戏所在盘剩余空间不足：0.0 GB",
       "发现 1 项警告，未发现致命错误"},
      {[](auto& t) { t.free = std::nullopt; }, "disk", INFO, "无法读取磁盘空间", "各项检查均正常"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh state with one responding process, so nothing carries over
    // from the case before.
    system_ = SystemState();
    system_.procs = {{"RustedWarfare.exe", 812}};
    c.arrange(system_);
    const DiagnosisReport r = report();
    EXPECT_EQ(item_of(r, c.id).status, c.status) << c.message;
    EXPECT_EQ(item_of(r, c.id).message, c.message);
    EXPECT_EQ(r.summary, c.summary) << c.message;
  }
}

TEST_F(DiagnosisReportTest, ExecutableSizeInMegabytesWithOneDecimal) {
  test::write_file(game() / "RustedWarfare.exe", "");
  // Sets the length without writing the content. 150 times 1024 times 1024 bytes must read as
  // 150.0, so a megabyte here is 1024 squared.
  std::filesystem::resize_file(game() / "RustedWarfare.exe", 150ull * 1024 * 1024);
  EXPECT_EQ(item_of(report(), "game").message, "已找到 RustedWarfare.exe（150.0 MB）");
}

TEST_F(DiagnosisReportTest, SavesAreCountedOverEveryFolder) {
  test::write_file(game() / "saves" / "a.rwsave", "");
  test::write_file(game() / "saves" / "sub" / "b.rwsave", "");
  test::write_file(game() / "saves" / ".hidden", "");
  test::write_file(documents() / "saves" / "c.rwsave", "");
  // The two folders are the saves folders of the game and of the documents; sub belongs to the
  // first and is not counted by itself. Its save is counted, though, and .hidden is not, which
  // gives a, b and c.
  EXPECT_EQ(item_of(report(), "saves"),
            (DiagnosisItem{"saves", "存档目录", OK, "找到 2 个存档目录，共 3 个存档文件"}));
}

TEST_F(DiagnosisReportTest, ErrorLinesOfWholeLogsAreCountedAndTheLastQuotedCut) {
  // The bytes ff and fe are not valid UTF-8 and must not keep the logs from being read to the end.
  test::write_file(game() / "log.txt",
                   "Exception in thread main\r\nfine\nFATAL: gone\n  CRASH! \xff\xfe\n");
  const std::string long_line = "  missing file " + std::string(285, 'x') + "  ";
  test::write_file(documents() / "error.log", "Out Of Memory\nNullPointerException\n" + long_line);
  const DiagnosisReport r = report();
  EXPECT_EQ(item_of(r, "logs").message,
            path_text(game() / "log.txt") + "；" + path_text(documents() / "error.log"));
  // The line is trimmed before it is cut: the leading blanks are gone, and 120 characters are the
  // 13 of "missing file " and 107 x. It comes from error.log, which is listed after log.txt.
  const std::string quoted = ("missing file " + std::string(285, 'x')).substr(0, 120);
  EXPECT_EQ(item_of(r, "log_errors"),
            (DiagnosisItem{"log_errors", "日志错误", WARN,
                           "日志中发现 5 条异常记录（最近一条：" + quoted + "）"}));
  // The error is the missing executable, since this test writes just logs.
  EXPECT_EQ(r.summary, "发现 1 项错误、1 项警告");
}

TEST_F(DiagnosisReportTest, QuotedLinesAreCutByCharactersNotBytes) {
  std::string line = "fatal ";
  for (int i = 0; i < 150; ++i)
    line += "错";
  test::write_file(game() / "log.txt", line);
  std::string quoted = "fatal ";
  // "fatal " takes 6 of the 120 characters and leaves 114. Each of these has three bytes, so a cut
  // at 120 bytes would keep just 38 of them.
  for (int i = 0; i < 114; ++i)
    quoted += "错";
  EXPECT_EQ(item_of(report(), "log_errors").message,
            "日志中发现 1 条异常记录（最近一条：" + quoted + "）");
}

TEST_F(DiagnosisReportTest, AnEarlierHangAlertIsAWarning) {
  healthy_game();
  test::FakeGameWorld world;
  // The monitor sees process 812 as hung through this world, while the report's own probe reads
  // system_, where it responds.
  world.set_procs({{"RustedWarfare.exe", 812}}, {812});
  GameMonitor monitor(
      std::make_shared<GameLauncher>(path_text(game())), [](const Alert&) {}, nullptr,
      world.environment(home()));
  // A monitor without an alert adds no item.
  EXPECT_EQ(report(&monitor).items.size(), 6u);

  monitor.begin();
  ASSERT_TRUE(world.await_polls(1));
  ASSERT_TRUE(world.step_to(3));
  // Goes past the 10 seconds that the alert's text names.
  ASSERT_TRUE(world.step_to(12));
  monitor.stop();
  // The alert outlasts the monitoring: it is read, and reported below, after stop().
  const auto alert = monitor.last_alert();
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->kind, "hang");

  const DiagnosisReport r = report(&monitor);
  ASSERT_EQ(r.items.size(), 7u);
  EXPECT_EQ(r.items[6],
            (DiagnosisItem{
                "last_alert", "最近告警", WARN,
                alert->time + "：游戏可能卡死（游戏已无响应超过 10 秒，可能是卡死或崩溃前兆。）"}));
  // The alert alone makes this warning; the process item stays good.
  EXPECT_EQ(r.summary, "发现 1 项警告，未发现致命错误");
}

TEST(DiagnosisSummary, CountsErrorsAndWarnings) {
  const auto items = [](std::vector<CheckStatus> statuses) {
    std::vector<DiagnosisItem> list;
    for (const auto status : statuses)
      list.push_back(DiagnosisItem{.id = "x", .label = "x", .status = status, .message = ""});
    return list;
  };
  EXPECT_EQ(diagnosis_summary(items({OK, INFO})), "各项检查均正常");
  EXPECT_EQ(diagnosis_summary(items({WARN, OK, WARN})), "发现 2 项警告，未发现致命错误");
  // With an error present, both counts are named, whatever their order in the list. INFO and OK
  // are in neither.
  EXPECT_EQ(diagnosis_summary(items({FAULT, WARN, FAULT})), "发现 2 项错误、1 项警告");
}

TEST(CheckStatus, ReadsAsThePageKnowsIt) {
  EXPECT_EQ(to_string(OK), "ok");
  EXPECT_EQ(to_string(INFO), "info");
  EXPECT_EQ(to_string(WARN), "warn");
  // The word for FAULT is "error", not the enumerator's own name.
  EXPECT_EQ(to_string(FAULT), "error");
}

}  // namespace
}  // namespace hvk
