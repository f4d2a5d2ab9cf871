/*
 * Checks how game processes are recognised: tasklist lines are parsed into image and id, filtered
 * by image name and described for the log, and a process counts as hung through its windows. One
 * test starts a real program and looks it up through the system's process list.
 */
#include "backend/diagnose/game_processes.hpp"

#include <gtest/gtest.h>

#include "tests/support/game_processes.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

// The image name is compared without regard to case, and spaces around a field or inside its
// quotes are tolerated, so " 77 " reads as 77. A line with no id, or one that is not a number,
// gives no process.
TEST(TasklistLines, OnlyGameImagesWithNumericIdsAreGameProcesses) {
  const std::pair<std::string, std::optional<GameProcess>> cases[] = {
      {R"("Rusted Warfare.exe","812","Console","1","1,234 K")",
       GameProcess{"Rusted Warfare.exe", 812}},
      {R"("RustedWarfare.exe","40","Console","1","88 K")", GameProcess{"RustedWarfare.exe", 40}},
      {R"(  "RustedWarfare -64.exe" , " 77 " )", GameProcess{"RustedWarfare -64.exe", 77}},
      {R"("RUSTEDWARFARE.EXE","5")", GameProcess{"RUSTEDWARFARE.EXE", 5}},
      {R"("RustedWarfare.exe","N/A","Console")", std::nullopt},
      {R"("RustedWarfare.exe")", std::nullopt},
      {R"("explorer.exe","812","Console")", std::nullopt},
      {R"("Rusted.exe","812")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(parse_tasklist_line(line), expected) << line;
}

TEST(TasklistLines, TheTableKeepsListingOrder) {
  platform::ProcessTable table;
  table.tasklist_lines = {R"("RustedWarfare.exe","9")", R"("svchost.exe","1")",
                          R"("Rusted Warfare.exe","3")"};
  EXPECT_EQ(game_procs(table),
            (std::vector<GameProcess>{{"RustedWarfare.exe", 9}, {"Rusted Warfare.exe", 3}}));
  EXPECT_EQ(describe_processes(game_procs(table)),
            "[('RustedWarfare.exe', 9), ('Rusted Warfare.exe', 3)]");
}

// Window 3 is the one that responds, and one such window is enough to clear the process. With no
// windows the answer is no, although none of them responds.
TEST(HangTest, HungOnlyWhenEveryWindowFailsToRespond) {
  const auto responding = [](std::uintptr_t window) { return window == 3; };
  EXPECT_FALSE(windows_hung({1, 2, 3}, responding));
  EXPECT_TRUE(windows_hung({1, 2}, responding));
  EXPECT_FALSE(windows_hung({}, responding));
}

TEST(ProcessQuery, FindsARealGameProcessByItsImageName) {
  test::TempDir dir;
  test::ProcessReaper reaper;
  const std::string image = test::unique_game_image();
  reaper.watch(image);
  const auto program = test::install_program(dir / "game", image);
  test::start_program(program);

  std::vector<GameProcess> found;
  // A program that was just started may not be listed yet, so the query is repeated until it finds
  // something.
  ASSERT_TRUE(test::eventually([&] {
    found = game_procs(test::processes_inside(dir.path()));
    return !found.empty();
  }));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].image, image);
  // The path is resolved because the temporary folder may be reached through a symbolic link.
  EXPECT_EQ(platform::process_executable(found[0].pid), std::filesystem::weakly_canonical(program));
  // No windows are known on this system, so nothing is ever hung.
  EXPECT_FALSE(process_hung(found[0].pid));
}

}  // namespace
}  // namespace hvk
