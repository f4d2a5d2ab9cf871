/*
 * Checks how running processes are recognised as the game's: tasklist lines by image name, process
 * entries by where the program lies or what the command line runs. On top of that come the choice
 * of outermost processes and the rule for a hung window. Most entries are made up and matched
 * against files in a temporary folder. The last test starts a real program and looks for it in the
 * system's own process table.
 */
#include "backend/game/game_processes.hpp"

#include <gtest/gtest.h>

#include "tests/support/game_processes.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(TasklistLines, OnlyGameImagesWithNumericIdsAreGameProcesses) {
  // The first field is the image and the second the id, with blanks around either ignored. The
  // image matches in any case, with or without the blank and with an ending such as "-64", but
  // "Rusted" alone is not enough. A line whose id is missing or not a number yields nothing.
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
  // An empty GameProgram will do here, since tasklist lines are judged by name alone. The order
  // stays 9 before 3, not sorted by id.
  EXPECT_EQ(game_procs(table, GameProgram{}),
            (std::vector<GameProcess>{{"RustedWarfare.exe", 9}, {"Rusted Warfare.exe", 3}}));
  EXPECT_EQ(describe_processes(game_procs(table, GameProgram{})),
            "[('RustedWarfare.exe', 9), ('Rusted Warfare.exe', 3)]");
}

TEST(GameProcessRule, WhereTheProgramLiesOrWhatTheCommandLineRuns) {
  test::TempDir dir;
  // Resolved, in case the temporary folder itself lies behind a link; the row with the linked
  // folder then depends only on the link made below.
  const auto root = std::filesystem::weakly_canonical(dir.path()) / "RW";
  test::write_file(root / "RustedWarfare.exe", "");
  test::write_file(root / "jre" / "bin" / "java", "");
  test::write_file(dir / "RW2" / "RustedWarfare.exe", "");
  test::write_file(dir / "elsewhere" / "RustedWarfare.exe", "");
  std::filesystem::create_directory_symlink(root, dir / "link");
  const auto exe = root / "RustedWarfare.exe";
  GameProgram game = test::game_of(root, exe);
  // This folder lies below the root, so its programs would otherwise count as the game's by their
  // place.
  game.excluded = {root / "halvik" / "binaries"};

  struct Case {
    const char* name;
    platform::ProcessEntry entry;
    std::optional<std::string> image;  // nothing: not the game's
  };
  const auto entry = [](std::string image, std::filesystem::path executable,
                        std::vector<std::string> arguments = {},
                        std::filesystem::path working_dir = {}) {
    // Id and parent are the same for each row, because this rule looks at one entry by itself.
    return test::process_entry(std::move(image), 100, 1, std::move(executable),
                               std::move(arguments), std::move(working_dir));
  };
  const std::string exe_text = exe.string();
  // A program below the game folder is reported under its own image, such as "java"; one
  // recognised by its command line takes the name of the game's executable. Relative names are
  // resolved against the process's working folder, so without one they match nothing. "RW2" begins
  // with the text "RW", so folders must be compared by whole names. The excluded client is refused
  // although its arguments name the game.
  const Case cases[] = {
      {"the game's own program", entry("RustedWarfare.exe", exe), "RustedWarfare.exe"},
      {"a runtime below the game folder", entry("java", root / "jre/bin/java"), "java"},
      {"a shell running the script", entry("dash", "/usr/bin/dash", {"/bin/sh", exe_text, "-x"}),
       "RustedWarfare.exe"},
      {"the script as argv[0]", entry("dash", "", {exe_text}), "RustedWarfare.exe"},
      {"a relative name from the game folder",
       entry("bash", "/bin/bash", {"bash", "./RustedWarfare.exe"}, root), "RustedWarfare.exe"},
      {"a name through a linked folder",
       entry("bash", "/bin/bash", {"bash", (dir / "link" / "RustedWarfare.exe").string()}),
       "RustedWarfare.exe"},
      {"a relative name from another folder",
       entry("bash", "/bin/bash", {"bash", "RustedWarfare.exe"}, dir / "elsewhere"), std::nullopt},
      {"a relative name with no known folder",
       entry("bash", "/bin/bash", {"bash", "RustedWarfare.exe"}), std::nullopt},
      {"the same name in another folder",
       entry("bash", "/bin/bash", {"bash", (dir / "elsewhere" / "RustedWarfare.exe").string()}),
       std::nullopt},
      {"a folder whose name only begins like the game's",
       entry("RustedWarfare.exe", dir / "RW2" / "RustedWarfare.exe"), std::nullopt},
      {"the tunnel client inside the game folder",
       entry("frpc", root / "halvik/binaries/frpc/frpc", {"frpc", exe_text}), std::nullopt},
      {"a program elsewhere", entry("sleep", "/bin/sleep", {"sleep"}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = game_entries({c.entry}, game);
    ASSERT_EQ(found.size(), c.image ? 1u : 0u);
    if (c.image) {
      EXPECT_EQ(found[0].image, *c.image);
    }
    // No game on disk: nothing is the game's.
    EXPECT_TRUE(game_entries({c.entry}, GameProgram{}).empty());
  }
}

TEST(GameProcessRule, OnlyProcessesNoOtherGameProcessStartedAreOutermost) {
  test::TempDir dir;
  test::write_file(dir / "RW" / "RustedWarfare.exe", "");
  const GameProgram game = test::game_of(dir / "RW", dir / "RW" / "RustedWarfare.exe");
  // Parents are followed through processes that are not the game's: 12 leads to sleep 11 and on to
  // 10, so 12 is not outermost. The parent of 13 is not in the table, so 13 is. From 14 the search
  // goes to 15 and back to 14, where it ends with no other game process found.
  const std::vector<platform::ProcessEntry> all = {
      test::process_entry("sh", 10, 1, "", {"sh", game.executable.string()}),
      test::process_entry("sleep", 11, 10, "/bin/sleep"),
      test::process_entry("java", 12, 11, game.folder / "java"),
      test::process_entry("java", 13, 1, game.folder / "java"),
      // A loop in a table read while ids were reused ends the search.
      test::process_entry("x", 14, 15, game.folder / "x"),
      test::process_entry("y", 15, 14, "/bin/y"),
  };
  std::vector<std::int64_t> pids;
  for (const auto& entry : outermost_game_entries(all, game))
    pids.push_back(entry.pid);
  EXPECT_EQ(pids, (std::vector<std::int64_t>{10, 13, 14}));
  // The game's own are 10, 12, 13 and 14; the parent chain plays no part here.
  EXPECT_EQ(game_entries(all, game).size(), 4u);
}

TEST(HangTest, HungOnlyWhenEveryWindowFailsToRespond) {
  // Only window 3 responds, and one such window is enough to clear the process. An empty list
  // counts as not hung, although "every window fails" would hold for it trivially.
  const auto responding = [](std::uintptr_t window) { return window == 3; };
  EXPECT_FALSE(windows_hung({1, 2, 3}, responding));
  EXPECT_TRUE(windows_hung({1, 2}, responding));
  EXPECT_FALSE(windows_hung({}, responding));
}

TEST(ProcessQuery, FindsARealGameProcessByWhereItsProgramLies) {
  test::TempDir dir;
  test::ProcessReaper reaper;
  const std::string image = test::unique_game_image();
  reaper.watch(image);
  const auto program = test::install_program(dir / "game", image);
  test::start_program(program);

  const GameProgram game = test::game_of(dir / "game", program);
  std::vector<GameProcess> found;
  // A started program may not be in the table at once, so the query is repeated until it appears.
  // The lambda stores its last result in found for the checks below.
  ASSERT_TRUE(test::eventually([&] {
    found = game_procs(platform::query_processes(), game);
    return !found.empty();
  }));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].image, image);
  // The system reports the resolved path, so the expected one is resolved as well.
  EXPECT_EQ(platform::process_executable(found[0].pid), std::filesystem::weakly_canonical(program));
  // No windows are known on this system, so nothing is ever hung.
  EXPECT_FALSE(process_hung(found[0].pid));
}

}  // namespace
}  // namespace hvk
