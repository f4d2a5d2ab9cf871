#include "backend/game/process_control.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "tests/support/game_processes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(GameProcessNames, EveryLineCountsAndRepeatsStay) {
  platform::ProcessTable table;
  table.tasklist_lines = {R"("RustedWarfare.exe","12","Console")", R"("explorer.exe","3")",
                          R"("Rusted Warfare.exe","N/A")",         R"(  "RustedWarfare.exe"  )",
                          R"("RustedWarfare.exe","14")",           ""};
  table.processes = {{"RustedWarfare-64.exe", 20}, {"bash", 21}};
  EXPECT_EQ(
      find_game_processes(table),
      (std::vector<std::string>{"RustedWarfare.exe", "Rusted Warfare.exe", "RustedWarfare.exe",
                                "RustedWarfare.exe", "RustedWarfare-64.exe"}));
}

TEST(EndGameProcesses, OneEndPerNameAndTheThreeOutcomes) {
  struct Case {
    std::vector<std::string> names;
    std::map<std::string, platform::CommandResult> results;
    json expected;
  };
  const platform::CommandResult ok{0, "SUCCESS", ""};
  const platform::CommandResult denied{1, "", "ERROR: Access is denied.\r\n"};
  const Case cases[] = {
      {{"A.exe", "A.exe", "A.exe"}, {{"A.exe", ok}}, {{"ok", true}, {"killed", true}}},
      {{"A.exe", "B.exe"},
       {{"A.exe", ok}, {"B.exe", denied}},
       {{"ok", true}, {"killed", true}, {"warning", "部分游戏进程无法结束：B.exe"}}},
      {{"B.exe", "A.exe", "B.exe"},
       {{"A.exe", denied}, {"B.exe", {128, "", ""}}},
       {{"ok", false},
        {"error", "游戏进程无法结束（可能需要以管理员身份运行启动器）：A.exe、B.exe"}}},
  };
  for (const auto& c : cases) {
    std::map<std::string, int> calls;
    const json result = end_game_processes(c.names, [&](const std::string& name) {
      ++calls[name];
      return c.results.at(name);
    });
    EXPECT_EQ(result, c.expected);
    for (const auto& [name, count] : calls)
      EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(calls.size(), c.results.size());
  }
}

TEST(EndGameProcesses, LogsEachOutcomeWithTheCommandsLastWords) {
  test::LogCapture log;
  end_game_processes({"A.exe", "B.exe", "C.exe"}, [](const std::string& name) {
    if (name == "A.exe") return platform::CommandResult{0, "done\n", ""};
    if (name == "B.exe") return platform::CommandResult{1, "first\nlast words  \n", ""};
    return platform::CommandResult{7, " \n", ""};
  });
  EXPECT_TRUE(log.contains("[INFO] backend.bridge: 已结束游戏进程：A.exe"));
  EXPECT_TRUE(log.contains("[WARNING] backend.bridge: 结束游戏进程失败 B.exe：last words\n"));
  EXPECT_TRUE(log.contains("[WARNING] backend.bridge: 结束游戏进程失败 C.exe：exit=7\n"));
}

TEST(EndGameProcesses, RealProcessesEndOncePerImageName) {
  test::TempDir dir;
  test::ProcessReaper reaper;
  const std::string twice = test::unique_game_image();
  const std::string once = test::unique_game_image("Rusted Warfare");
  reaper.watch(twice);
  reaper.watch(once);
  test::start_program(test::install_program(dir / "a", twice));
  test::start_program(test::install_program(dir / "b", twice));
  test::start_program(test::install_program(dir / "c", once));
  std::vector<std::string> names;
  ASSERT_TRUE(test::eventually([&] {
    names = find_game_processes(test::processes_inside(dir.path()));
    return names.size() == 3;
  }));

  std::mutex mutex;
  std::map<std::string, int> calls;
  const json result = end_game_processes(names, [&](const std::string& image) {
    {
      std::lock_guard lock(mutex);
      ++calls[image];
    }
    return end_image(image);
  });
  EXPECT_EQ(result, (json{{"ok", true}, {"killed", true}}));
  EXPECT_EQ(calls, (std::map<std::string, int>{{once, 1}, {twice, 1}}));
  EXPECT_TRUE(test::eventually(
      [&] { return find_game_processes(test::processes_inside(dir.path())).empty(); }));
}

TEST(EndGameProcesses, ANameWithNoProcessFailsAndTheOthersStillEnd) {
  test::TempDir dir;
  test::ProcessReaper reaper;
  const std::string running = test::unique_game_image();
  const std::string gone = test::unique_game_image();
  reaper.watch(running);
  test::start_program(test::install_program(dir / "a", running));
  ASSERT_TRUE(test::eventually(
      [&] { return !find_game_processes(test::processes_inside(dir.path())).empty(); }));

  EXPECT_EQ(end_game_processes({running, gone}, end_image),
            (json{{"ok", true}, {"killed", true}, {"warning", "部分游戏进程无法结束：" + gone}}));
  EXPECT_EQ(end_game_processes({gone}, end_image)["ok"], false);
  const auto result = platform::end_processes_by_image(gone, GAME_KILL_TIMEOUT);
  EXPECT_EQ(result.exit_code, 128);
  EXPECT_NE(result.err.find(gone), std::string::npos);
}

}  // namespace
}  // namespace hvk
