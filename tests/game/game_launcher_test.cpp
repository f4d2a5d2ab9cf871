/*
 * Follows the start of the game from the configured path to a running process: the path is
 * cleaned, program names are scored, the launcher picks a folder and a program, and launch starts
 * it. Most tests lay empty files under a temporary folder and compare what a launcher finds with
 * what the names should yield. The final test runs a copied shell as the game and inspects it
 * through /proc, so it depends on Linux.
 */
#include "backend/game/game_launcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "backend/core/path_text.hpp"
#include "backend/game/game_search.hpp"
#include "tests/support/game_processes.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(InstallPath, BlanksTrimmedOnceThenAnyMixOfQuoteMarksFromBothEnds) {
  // Blanks are trimmed before the quote marks and not again after, so those inside the quotes
  // survive in the second row. Marks need not pair up: the third row loses three different ones
  // from each end. The apostrophe in "It's" stays, as it is at neither end.
  const std::pair<std::string, std::string> cases[] = {
      {R"(  "D:\Games\RW"  )", R"(D:\Games\RW)"},
      {"\u201C D:\\My Games \u201D", " D:\\My Games "},
      {"'\u2018\"D:\\RW\u2019'\"", "D:\\RW"},
      {" \u3000/srv/rw\t", "/srv/rw"},
      {"\"\"", ""},
      {"", ""},
      {"D:\\It's", "D:\\It's"},
  };
  for (const auto& [raw, cleaned] : cases)
    EXPECT_EQ(clean_install_path(raw), cleaned) << raw;
}

TEST(ExeScore, NameKeywordsAndInstallerPenalty) {
  // The expected scores are sums: 1000 for the exact configured name with case, 50 for the game's
  // name in any case, 20 for "64" and -500 for a helper or installer. "RustedWarfare.exe" gets
  // 1000 + 50, "RustedWarfare-64.exe" 50 + 20 and "setup_x64.exe" 20 - 500. A plain "game.exe"
  // gets 0, which still ranks above every helper.
  const std::tuple<std::string, std::string, int> cases[] = {
      {"RustedWarfare.exe", "RustedWarfare.exe", 1050},
      {"rustedwarfare.exe", "RustedWarfare.exe", 50},
      {"RustedWarfare-64.exe", "RustedWarfare.exe", 70},
      {"Rusted Warfare.exe", "RustedWarfare.exe", 50},
      {"RustedWarfareUpdate.exe", "RustedWarfare.exe", -450},
      {"unins000.exe", "RustedWarfare.exe", -500},
      {"setup_x64.exe", "RustedWarfare.exe", -480},
      {"game.exe", "RustedWarfare.exe", 0},
      {"game.exe", "game.exe", 1000},
      {"RustedWarfare.update.exe", "RustedWarfare.exe", -450},
      {"Rusted.setup.exe", "RustedWarfare.exe", -450},
      {"RustedWarfareCrashReporter.exe", "RustedWarfare.exe", -450},
      {"UnityCrashHandler64.exe", "RustedWarfare.exe", -480},
      {"BugReporter.exe", "RustedWarfare.exe", -500},
      {"Installer.exe", "RustedWarfare.exe", -500},
      {"vcredist_x64.exe", "RustedWarfare.exe", -480},
      {"Updater.EXE", "RustedWarfare.exe", -500},
  };
  for (const auto& [name, exe_name, score] : cases)
    EXPECT_EQ(score_candidate(name, exe_name), score) << name;
}

// The install folder is only a path until touch creates something in it, so a test that touches
// nothing has a missing folder. Each call of launcher() builds a new object from the same
// configured path.
class GameLauncherTest : public ::testing::Test {
 protected:
  std::filesystem::path install() const { return dir_ / "RW"; }
  GameLauncher launcher(const std::string& exe_name = "RustedWarfare.exe") const {
    return GameLauncher(path_text(install()), exe_name);
  }
  // Empty files are enough, since the choice goes by name, place and mode and not by content.
  void touch(const std::filesystem::path& relative) const {
    test::write_file(install() / relative, "");
  }
  test::TempDir dir_;
};

TEST_F(GameLauncherTest, QuotedPathIsCleanedAndAMissingFolderHasNoGame) {
  const GameLauncher quoted("  \u201C" + path_text(install()) + "\u201D ");
  EXPECT_EQ(quoted.game_dir(), install());
  EXPECT_EQ(quoted.location().root, install());
  // With nothing found, the location falls back to the install folder and the configured name, so
  // there is a path to report even while exists() is false.
  EXPECT_EQ(quoted.location().executable, install() / "RustedWarfare.exe");
  EXPECT_FALSE(quoted.exists());
  EXPECT_EQ(GameLauncher(path_text(install()) + "/").game_dir(), install());
  // Nothing is left between the quotes, and an empty path becomes the current folder.
  EXPECT_EQ(GameLauncher("\"\"").game_dir(), ".");
}

TEST_F(GameLauncherTest, TheInstallFolderWinsOverASubfolderWithTheSameExecutable) {
  // The subfolder's copy is created first, so a search that simply took the first match could pick
  // it.
  touch("Rusted/RustedWarfare.exe");
  touch("RustedWarfare.exe");
  EXPECT_EQ(launcher().location().root, install());
  EXPECT_EQ(launcher().location().executable, install() / "RustedWarfare.exe");
  EXPECT_TRUE(launcher().exists());
}

// Without the configured name in the game's folder, the program started is the best-scoring one
// there and never a helper shipped beside the game, whatever the folder lists first.
TEST_F(GameLauncherTest, WithoutTheConfiguredNameTheBestProgramIsTakenAndNeverAHelper) {
  struct Case {
    std::vector<std::string> files;
    std::string exe;  // relative to the install folder; empty: no game is there
  };
  // With a "64" in its name a program scores 70 and beats the plain 50, but the exact name beats
  // both with 1050. "game.exe" wins with 0 because the helpers are below zero. Where all files are
  // helpers, no game is reported at all. In the second row a helper in the install folder does not
  // keep the root there.
  const Case cases[] = {
      {{"Rusted Warfare.exe", "unins000.exe", "CrashReporter.exe", "setup.exe"},
       "Rusted Warfare.exe"},
      {{"Rusted/Rusted Warfare.exe", "Rusted/unins000.exe", "Rusted/editor.exe", "unins001.exe",
        "Rusted/readme.txt"},
       "Rusted/Rusted Warfare.exe"},
      {{"Rusted Warfare - 64.exe", "Rusted Warfare.exe"}, "Rusted Warfare - 64.exe"},
      {{"game.exe", "UnityCrashHandler64.exe", "Updater.exe", "vcredist_x64.exe", "BugReporter.exe",
        "Installer.exe"},
       "game.exe"},
      {{"unins000.exe", "setup.exe", "CrashReporter.exe"}, ""},
      {{"Rusted Warfare - 64.exe", "RustedWarfare.exe"}, "RustedWarfare.exe"},
  };
  for (const auto& c : cases) {
    // In both orders, so that on any disk listing in or against the order of creation a helper
    // or a lesser program is listed before the one to start.
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE(c.files.front() + (reversed ? " (reversed)" : ""));
      // Files left from the round before would compete with this row's.
      std::filesystem::remove_all(install());
      auto files = c.files;
      if (reversed) std::reverse(files.begin(), files.end());
      for (const auto& file : files)
        touch(file);
      const GameLauncher game = launcher();
      // For the row without a game the root is taken from the launcher itself, so only the
      // fallback to the configured name is checked.
      EXPECT_EQ(game.location().executable,
                c.exe.empty() ? game.location().root / "RustedWarfare.exe" : install() / c.exe);
      EXPECT_EQ(game.exists(), !c.exe.empty());
    }
  }
}

TEST_F(GameLauncherTest, ALinuxGameIsTheExecutableNamedAsTheGamesWithoutExtension) {
  using std::filesystem::perms;
  struct Case {
    const char* file;
    perms mode;
    bool found;
  };
  // One execute bit is enough, even one that is only for others; without any, the file is not a
  // program. Unlike ".exe" names, the native name must match in case, and an extension such as
  // ".sh" rules it out.
  const Case cases[] = {
      {"RustedWarfare", perms::owner_all | perms::group_read | perms::others_read, true},
      {"RustedWarfare", perms::owner_read | perms::others_exec, true},
      {"RustedWarfare", perms::owner_read | perms::owner_write, false},
      {"rustedwarfare", perms::owner_all, false},
      {"RustedWarfare.sh", perms::owner_all, false},
      {"RustedWarfare.x86_64", perms::owner_all, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(static_cast<int>(c.mode)));
    std::filesystem::remove_all(install());
    // A harmless name with score 0: it makes "Rusted" the root and exists() true even in the rows
    // where the native file is refused.
    touch("Rusted/helper.exe");
    touch(std::filesystem::path("Rusted") / c.file);
    // Set after writing, as one row leaves the owner no write permission.
    std::filesystem::permissions(install() / "Rusted" / c.file, c.mode);
    touch("Rusted/zz/readme.txt");
    const GameLauncher game = launcher();
    EXPECT_EQ(game.location().root, install() / "Rusted");
    // Named, not first listed: helper.exe stays a candidate of no weight.
    EXPECT_EQ(game.location().executable == install() / "Rusted" / c.file, c.found);
    EXPECT_EQ(game.exists(), true);
  }
  // Without any ".exe" beside it, the native file alone makes the root.
  std::filesystem::remove_all(install());
  touch("Other/readme.txt");
  touch("Game/RustedWarfare");
  std::filesystem::permissions(install() / "Game" / "RustedWarfare", perms::owner_all);
  EXPECT_EQ(launcher().location().root, install() / "Game");
  EXPECT_EQ(launcher().location().executable, install() / "Game" / "RustedWarfare");
  // A game name without extension is matched by that very name.
  EXPECT_EQ(launcher("RustedWarfare").location().executable, install() / "Game" / "RustedWarfare");
  // The score alone treats the native name as no exact match: 50, without the 1000.
  EXPECT_EQ(score_candidate("RustedWarfare", "RustedWarfare.exe"), 50);
}

TEST_F(GameLauncherTest, FoldersBeginningWithUnderscoreAreNeverSearched) {
  touch("_backup/RustedWarfare.exe");
  // The only match lies in a skipped folder, so the root falls back to the install folder.
  EXPECT_EQ(launcher().location().root, install());
  EXPECT_FALSE(launcher().exists());
  touch("_backup/deeper/RustedWarfare.exe");
  touch("Rusted/deeper/RustedWarfare.exe");  // two levels down: not searched either
  EXPECT_FALSE(launcher().exists());
}

TEST_F(GameLauncherTest, EqualScoresGoToTheSubfolderListedFirst) {
  touch("A/Rusted Warfare.exe");
  touch("B/Rusted Warfare.exe");
  touch("C/unins000.exe");
  // Both games score 50 and the listing order belongs to the disk, so the test reads that order
  // itself instead of expecting "A". "C" is passed over because its only program is a helper.
  std::filesystem::path first;
  for (const auto& entry : std::filesystem::directory_iterator(install())) {
    if (entry.path().filename() != "C") {
      first = entry.path();
      break;
    }
  }
  EXPECT_EQ(launcher().location().root, first);
}

TEST_F(GameLauncherTest, ExtensionIsMatchedWithoutCaseAndFollowsTheDisk) {
  // Built while the folder is still missing and asked again once files exist: the answer changes,
  // so it is not fixed at construction.
  const auto quiet = launcher();
  EXPECT_FALSE(quiet.exists());
  touch("Game/RUSTEDWARFARE.EXE");
  touch("Game/folder.exe/inner.txt");  // a folder, not a candidate
  EXPECT_EQ(quiet.location().root, install() / "Game");
  // The path carries the spelling found on disk, not the configured one, so it also opens where
  // case matters.
  EXPECT_EQ(quiet.location().executable, install() / "Game" / "RUSTEDWARFARE.EXE");
}

TEST_F(GameLauncherTest, LaunchingAMissingGameFailsWithItsPath) {
  test::LogCapture log;
  // Caught by hand rather than with EXPECT_THROW, because the message has to name the fallback
  // path.
  try {
    launcher().launch("-x");
    FAIL() << "launched nothing";
  } catch (const GameNotFound& e) {
    EXPECT_EQ(std::string(e.what()),
              "游戏可执行文件未找到：" + path_text(install() / "RustedWarfare.exe"));
  }
  // The start line is logged only once a program has been found, so a failed launch must not leave
  // one.
  EXPECT_FALSE(log.contains("启动命令"));
}

TEST_F(GameLauncherTest, LaunchStartsTheRealProgramDetachedInItsFolderWithSplitArguments) {
  // A shell copied under the game's name writes its arguments, one per line, to a file in its
  // working folder; the shell is the game here, so none is used to start it.
  const std::string image = test::unique_game_image();
  test::ProcessReaper reaper;
  // Watched before anything is started, so an ASSERT that returns early cannot leave the program
  // unwatched.
  reaper.watch(image);
  const auto exe = test::install_program(install() / "Rusted", image, "/bin/sh");
  test::LogCapture log;
  // After the script, sh takes "game" as $0, so "$@" holds only the last three words and printf
  // repeats its format for each. The sleep keeps the process alive for the checks below. The
  // closing ":" keeps sleep from being the last command, which some shells run in place of
  // themselves; the process would then no longer be the copied program.
  launcher(image).launch(
      R"(-c 'printf "%s\n" "$@" > args.txt; sleep 30; :' game "a b" c$HOME ';')");
  EXPECT_TRUE(log.contains("[INFO] backend.launcher: 启动命令：" + path_text(exe) +
                           "（cwd=" + path_text(install() / "Rusted") + "）"));

  const auto output = install() / "Rusted" / "args.txt";
  // Waits for the line of the last argument, so a half-written file is not compared.
  ASSERT_TRUE(test::eventually([&] { return test::read_file(output).ends_with("\n;\n"); }));
  // "$HOME" and ";" arrive as plain text: no shell interpreted the argument string on the way.
  EXPECT_EQ(test::read_file(output), "a b\nc$HOME\n;\n");

  // It outlived the call, in a session of its own, with its streams on /dev/null.
  const auto table = test::processes_inside(dir_.path());
  // The sleep child is not counted, so the one entry is the shell. ASSERT protects the access to
  // element 0 that follows.
  ASSERT_EQ(table.processes.size(), 1u);
  const auto pid = static_cast<pid_t>(table.processes[0].pid);
  const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
  const std::string stat = test::read_file(proc / "stat");
  // The second field of stat is the program name in parentheses and may itself hold blanks or
  // parentheses. Reading therefore starts after the last ")", and the 2 skips it and the blank
  // behind it.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, parent, group, session;
  fields >> state >> parent >> group >> session;
  // A process whose session id equals its own id leads that session, so it is not in the test's.
  EXPECT_EQ(session, std::to_string(pid));
  EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "0"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "2"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(proc / "cwd"),
            std::filesystem::weakly_canonical(install() / "Rusted"));

  // Once ended (with its own child) it is reaped: no zombie stays behind.
  ::kill(-pid, SIGKILL);
  // The negative id signals the whole process group, which a session leader leads under its own
  // id, so sleep dies too. A zombie would keep its /proc entry, so the entry's disappearance shows
  // that the process was waited for.
  EXPECT_TRUE(test::eventually([&] { return !std::filesystem::exists(proc); }));
}

}  // namespace
}  // namespace hvk
