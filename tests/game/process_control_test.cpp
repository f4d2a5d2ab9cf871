/*
 * Checks how the game's processes are found and ended. find_game_processes turns a process table
 * and a GameProgram into a list of image names with repeats kept; end_game_processes takes such a
 * list, calls an ender once per distinct name and sorts the names into ended and failed. The first
 * tests use hand-made tables and fake enders, the later ones start real programs and end them
 * through game_image_ender. Those poll with test::eventually, because a started or ended program
 * need not show in the process table at once.
 */
#include "backend/game/process_control.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>

#include "backend/game/game_launcher.hpp"
#include "tests/support/game_processes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(GameProcessNames, EveryLineCountsAndRepeatsStay) {
  test::TempDir dir;
  test::write_file(dir / "RW" / "RustedWarfare.exe", "");
  const GameProgram game = test::game_of(dir / "RW", dir / "RW" / "RustedWarfare.exe");
  platform::ProcessTable table;
  // Four of these six lines count: explorer.exe and the empty line drop out, while blanks around a
  // line or N/A in place of a process id do not matter.
  table.tasklist_lines = {R"("RustedWarfare.exe","12","Console")", R"("explorer.exe","3")",
                          R"("Rusted Warfare.exe","N/A")",         R"(  "RustedWarfare.exe"  )",
                          R"("RustedWarfare.exe","14")",           ""};
  // A script run by a shell, which started the game's own runtime, which started a helper; and
  // a program that has nothing to do with the game.
  const auto exe = game.executable.string();
  // Processes 20, 21 and 23 form one tree under the shell that was given the game's path, and
  // together add a single RustedWarfare.exe. Process 22 runs from the game folder without such a
  // parent and is listed under its own name. Process 24 is the same shell without the script, so
  // it is left out.
  table.processes = {
      test::process_entry("bash", 20, 1, "/bin/bash", {"sh", exe}),
      test::process_entry("java", 21, 20, game.folder / "jre" / "bin" / "java"),
      test::process_entry("RustedWarfare-64.exe", 22, 1, game.folder / "x"),
      test::process_entry("sleep", 23, 21, "/bin/sleep"),
      test::process_entry("bash", 24, 1, "/bin/bash", {"bash"}),
  };
  // The names from the tasklist lines come first, in their order, followed by the two from the
  // processes.
  EXPECT_EQ(
      find_game_processes(table, game),
      (std::vector<std::string>{"RustedWarfare.exe", "Rusted Warfare.exe", "RustedWarfare.exe",
                                "RustedWarfare.exe", "RustedWarfare.exe", "RustedWarfare-64.exe"}));
  // Without a game on disk no process is the game's.
  table.tasklist_lines.clear();
  // The process entries are still in the table here, so the empty answer comes from the empty
  // GameProgram and not from an empty table.
  EXPECT_TRUE(find_game_processes(table, GameProgram{}).empty());
}

TEST(EndGameProcesses, OneEndPerNameAndTheThreeOutcomes) {
  struct Case {
    std::vector<std::string> names;
    std::map<std::string, platform::CommandResult> results;
    GameEnding expected;
  };
  const platform::CommandResult ok{0, "SUCCESS", ""};
  const platform::CommandResult denied{1, "", "ERROR: Access is denied.\r\n"};
  // Both result lists are in name order whatever the input order: B, A, B with two failures gives
  // A, B. Exit code 128 without any output is a failure just like 1 with a message, and an empty
  // list of names gives an empty result.
  const Case cases[] = {
      {{"A.exe", "A.exe", "A.exe"}, {{"A.exe", ok}}, {{"A.exe"}, {}}},
      {{"B.exe", "A.exe"}, {{"A.exe", ok}, {"B.exe", denied}}, {{"A.exe"}, {"B.exe"}}},
      {{"B.exe", "A.exe", "B.exe"},
       {{"A.exe", denied}, {"B.exe", {128, "", ""}}},
       {{}, {"A.exe", "B.exe"}}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    std::map<std::string, int> calls;
    const GameEnding result = end_game_processes(c.names, [&](const std::string& name) {
      ++calls[name];
      // at() throws for a name without a prepared result, so a call for an unexpected name cannot
      // pass unnoticed.
      return c.results.at(name);
    });
    EXPECT_EQ(result, c.expected);
    // One ended name is enough for killed(), even when another failed, as in the second case.
    EXPECT_EQ(result.killed(), !c.expected.ended.empty());
    for (const auto& [name, count] : calls)
      EXPECT_EQ(count, 1) << name;
    // Together with the count of one per name this shows that a failure does not stop the
    // remaining names from being tried.
    EXPECT_EQ(calls.size(), c.results.size());
  }
}

TEST(EndGameProcesses, LogsEachOutcomeWithTheCommandsLastWords) {
  test::LogCapture log;
  end_game_processes({"A.exe", "B.exe", "C.exe"}, [](const std::string& name) {
    if (name == "A.exe") return platform::CommandResult{0, "done\n", ""};
    // The log keeps the last line with its trailing blanks removed, here "last words".
    if (name == "B.exe") return platform::CommandResult{1, "first\nlast words  \n", ""};
    // Blank output leaves nothing to quote, so the exit code is logged instead.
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
  // The reaper learns the names before the first program starts, so an assertion that leaves the
  // test early cannot skip this step.
  reaper.watch(twice);
  reaper.watch(once);
  test::start_program(test::install_program(dir / "a", twice));
  test::start_program(test::install_program(dir / "b", twice));
  test::start_program(test::install_program(dir / "c", once));
  // The game folder is the whole temporary folder, which makes the programs in b and c the game's
  // too, although the executable is the one in a.
  const GameProgram game = test::game_of(dir.path(), dir / "a" / twice);
  std::vector<std::string> names;
  ASSERT_TRUE(test::eventually([&] {
    names = find_game_processes(platform::query_processes(), game);
    // Three processes under two names: repeats are kept, so the list is complete at 3. The last
    // list found stays in names for the ending below.
    return names.size() == 3;
  }));

  std::mutex mutex;
  std::map<std::string, int> calls;
  // The ender gets the query function and not a finished table, so it can look at the processes as
  // they are when it is called.
  const ImageEnder end = game_image_ender(platform::query_processes, game);
  const GameEnding result = end_game_processes(names, [&](const std::string& image) {
    {
      std::lock_guard lock(mutex);
      ++calls[image];
    }
    return end(image);
  });
  // The generated names are not known beforehand, so min and max put them in the expected order.
  EXPECT_EQ(result.ended, (std::vector<std::string>{std::min(once, twice), std::max(once, twice)}));
  EXPECT_TRUE(result.failed.empty());
  EXPECT_EQ(calls, (std::map<std::string, int>{{once, 1}, {twice, 1}}));
  EXPECT_TRUE(test::eventually(
      [&] { return find_game_processes(platform::query_processes(), game).empty(); }));
}

TEST(EndGameProcesses, ANameWithNoProcessFailsAndTheOthersStillEnd) {
  test::TempDir dir;
  test::ProcessReaper reaper;
  const std::string running = test::unique_game_image();
  const std::string gone = test::unique_game_image();
  reaper.watch(running);
  test::start_program(test::install_program(dir / "a", running));
  const GameProgram game = test::game_of(dir.path(), dir / "a" / running);
  ASSERT_TRUE(test::eventually(
      [&] { return !find_game_processes(platform::query_processes(), game).empty(); }));

  const ImageEnder end = game_image_ender(platform::query_processes, game);
  // The name without a process was never started. It must land in failed without keeping the
  // running one from ending.
  EXPECT_EQ(end_game_processes({running, gone}, end), (GameEnding{{running}, {gone}}));
  EXPECT_EQ(end_game_processes({gone}, end), (GameEnding{{}, {gone}}));
  const auto result = end(gone);
  EXPECT_EQ(result.exit_code, 128);
  EXPECT_NE(result.err.find(gone), std::string::npos);
}

// A game that is a shell script: the shell runs the script, which starts a long-running child
// and waits for it. The script writes both process ids beside itself.
TEST(EndGameProcesses, AScriptGameIsFoundAndEndsWithWhatItStarted) {
  test::TempDir dir;
  const auto script = dir / "RW" / "Rusted" / "RustedWarfare.exe";
  // The ids go to a temporary name first and are then moved, so once "pids" exists it is complete.
  // The final wait keeps the shell alive as the parent of sleep.
  test::write_file(script,
                   "#!/bin/sh\n"
                   "sleep 60 &\n"
                   "echo \"$$ $!\" > \"$(dirname \"$0\")/pids.tmp\"\n"
                   "mv \"$(dirname \"$0\")/pids.tmp\" \"$(dirname \"$0\")/pids\"\n"
                   "wait\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const GameLauncher launcher((dir / "RW").string());
  ASSERT_EQ(launcher.location().executable, script);
  const GameProgram game = game_program(launcher);
  test::ProcessReaper reaper;
  reaper.watch(game);
  launcher.launch();

  ASSERT_TRUE(
      test::eventually([&] { return std::filesystem::exists(script.parent_path() / "pids"); }));
  // Zero is no valid id here, so a file that cannot be parsed is caught by the two checks below.
  std::int64_t shell = 0;
  std::int64_t child = 0;
  std::istringstream(test::read_file(script.parent_path() / "pids")) >> shell >> child;
  ASSERT_GT(shell, 0);
  ASSERT_GT(child, 0);
  // Neither runs from the game folder: the shell runs the script, the child is the system's sleep.
  EXPECT_NE(platform::process_executable(shell), std::filesystem::weakly_canonical(script));
  const auto table = platform::query_processes();
  // Two processes, one entry: the child is counted with the shell that started it.
  EXPECT_EQ(find_game_processes(table, game), std::vector<std::string>{"RustedWarfare.exe"});

  const GameEnding result = end_game_processes(find_game_processes(table, game),
                                               game_image_ender(platform::query_processes, game));
  EXPECT_EQ(result, (GameEnding{{"RustedWarfare.exe"}, {}}));
  // Ending the shell alone would leave sleep running for up to a minute, so both ids are checked.
  EXPECT_TRUE(test::eventually([&] { return test::has_ended(shell) && test::has_ended(child); }));
  EXPECT_TRUE(find_game_processes(platform::query_processes(), game).empty());
}

}  // namespace
}  // namespace hvk
