/*
 * Lays out a home and a game folder under a temporary directory and checks which data, log and
 * saves folders are found there, how save files are listed and to which folder a recorded entry is
 * restored. The finders take the same pair of root and home and answer from what is on disk. Each
 * test therefore creates its folders before asking, and the restore test adds one midway to change
 * the answer.
 */
#include "backend/game/game_folders.hpp"

#include <gtest/gtest.h>

#include "backend/core/path_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

// GoogleTest builds a new fixture object for each test, so no test sees another's folders. The
// helpers only compute paths; nothing exists until a test creates it.
class GameFoldersTest : public ::testing::Test {
 protected:
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path root() const { return dir_ / "game"; }
  std::filesystem::path docs(const char* base, const char* name) const {
    return home() / text_path(base) / text_path(name);
  }
  test::TempDir dir_;
};

TEST_F(GameFoldersTest, DataFoldersAreTheRootThenExistingDocumentFoldersOnce) {
  // Created in another order than the one expected below, so the result can't simply follow
  // creation. The root is never created, yet it is listed first.
  std::filesystem::create_directories(docs("Documents", "Rusted Warfare"));
  std::filesystem::create_directories(home() / "OneDrive" / text_path("文档") / "rustedWarfare");
  std::filesystem::create_directories(home() / "OneDrive" / "Documents" / "Rust Warfare");
  EXPECT_EQ(game_data_dirs(root(), home()),
            (std::vector<std::filesystem::path>{
                root(), docs("Documents", "Rusted Warfare"),
                home() / "OneDrive" / "Documents" / "Rust Warfare",
                home() / "OneDrive" / text_path("文档") / "rustedWarfare"}));

  // A game root that is itself a Documents folder, spelt in another case, is listed once.
  const auto same = home() / "documents" / "rusted warfare";
  // The root stands in for "Documents/Rusted Warfare", which leaves it and the two OneDrive
  // folders: 3. The caller's spelling is the one kept.
  EXPECT_EQ(game_data_dirs(same, home()).size(), 3u);
  EXPECT_EQ(game_data_dirs(same, home()).front(), same);
}

TEST_F(GameFoldersTest, LogFilesAreKnownNamesAndDotLogDirectlyInDataFolders) {
  // Names match without case. "notes.txt" is neither a known name nor a ".log" file, and
  // "sub/deep.log" lies one level too deep.
  for (const char* name : {"log.txt", "CRASHES.TXT", "game.LOG", "notes.txt", "sub/deep.log"})
    test::write_file(root() / name, "x");
  // A folder is not a log file, whatever its name ends in. That leaves three files in the root and
  // one in Documents.
  std::filesystem::create_directories(root() / "folder.log");
  test::write_file(docs("Documents", "Rusted Warfare") / "error.log", "x");

  auto found = find_log_files(root(), home());
  ASSERT_EQ(found.size(), 4u);
  // Data-folder order first; the root's own files come in listing order.
  EXPECT_EQ(found.back(), docs("Documents", "Rusted Warfare") / "error.log");
  found.pop_back();
  // The disk decides the listing order, so the three are sorted before comparing; capitals sort
  // first.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::filesystem::path>{root() / "CRASHES.TXT", root() / "game.LOG",
                                                       root() / "log.txt"}));
}

TEST_F(GameFoldersTest, SavesFoldersExistAndRepeatNoFolder) {
  std::filesystem::create_directories(root() / "saves");
  std::filesystem::create_directories(docs("Documents", "Rusted Warfare") / "saves");
  std::filesystem::create_directories(docs("Documents", "Rust Warfare"));  // no saves inside
  EXPECT_EQ(find_saves_dirs(root(), home()),
            (std::vector<std::filesystem::path>{root() / "saves",
                                                docs("Documents", "Rusted Warfare") / "saves"}));
  // The root inside Documents under another case: its saves are the same folder.
  const auto same = home() / "Documents" / "RUSTED WARFARE";
  // Where the disk tells case apart, only the Documents spelling has saves; where it does not,
  // both spellings name one folder. The count is 1 either way.
  EXPECT_EQ(find_saves_dirs(same, home()).size(), 1u);
  EXPECT_TRUE(find_saves_dirs(dir_ / "missing", dir_ / "nobody").empty());
}

TEST_F(GameFoldersTest, SaveFilesSortByLowerCasedComponentsAndSkipHiddenAndLocks) {
  const auto saves = root() / "saves";
  // Hidden and lock names are judged by the file's own name: ".cache/kept.dat" stays although its
  // folder is hidden, while "sub/.h" is dropped.
  for (const char* name : {"b.dat", "A.dat", ".hidden", "~$lock", "sub/c.dat", ".cache/kept.dat",
                           "Sub2/x.dat", "sub/.h"})
    test::write_file(saves / name, "x");
  std::vector<std::string> relative;
  for (const auto& file : iter_save_files(saves))
    relative.push_back(file.lexically_relative(saves).generic_string());
  // Without lower-casing, "Sub2" would come before "b.dat" and "sub".
  EXPECT_EQ(relative, (std::vector<std::string>{".cache/kept.dat", "A.dat", "b.dat", "sub/c.dat",
                                                "Sub2/x.dat"}));
  EXPECT_TRUE(iter_save_files(dir_ / "missing").empty());
}

TEST_F(GameFoldersTest, RestoreRootFollowsTheLocationLabelThenTheRecordedOrigin) {
  std::filesystem::create_directories(root() / "saves");
  // Compares as text, because the recorded origins may be Windows paths whatever system the test
  // runs on.
  const auto by_text = [&](const json& entry) -> std::optional<std::string> {
    const auto found = resolve_restore_root(entry, root(), home());
    if (!found) return std::nullopt;
    return path_text(*found);
  };
  const std::string game_saves = path_text(root() / "saves");

  EXPECT_EQ(by_text({{"location", "游戏目录"}}), game_saves);
  // Whether or not it exists.
  EXPECT_EQ(resolve_restore_root({{"location", "游戏目录"}}, dir_ / "none", home()),
            dir_ / "none" / "saves");
  // Only the game's saves exist: "My Documents" falls through to the origin.
  EXPECT_EQ(by_text({{"location", "我的文档"}}), std::nullopt);
  // Taking "sub/x.dat" off the end of the origin leaves the saves folder, which need not exist on
  // this machine.
  EXPECT_EQ(by_text({{"location", "我的文档"},
                     {"origin", R"(D:\Games\RW\saves\sub\x.dat)"},
                     {"relpath", "sub/x.dat"}}),
            R"(D:\Games\RW\saves)");

  // The origin must end in relpath, compared without regard to case or kind of slash, and what is
  // left must be a folder named "saves", again in any case. The result keeps the origin's
  // spelling. `D:\saves\x.dat` less `saves\x.dat` leaves only the drive, so it gives nothing. A
  // number as origin, an absent relpath or an entry that is an array gives no folder instead of an
  // exception.
  const std::pair<json, std::optional<std::string>> origins[] = {
      {{{"location", "?"}, {"origin", R"(D:\Games\RW\saves\sub\x.dat)"}, {"relpath", "sub/x.dat"}},
       R"(D:\Games\RW\saves)"},
      {{{"origin", R"(D:\Games\RW\SAVES\Sub\X.DAT)"}, {"relpath", "sub\\x.dat"}},
       R"(D:\Games\RW\SAVES)"},
      {{{"origin", "/home/u/saves/a/b.dat"}, {"relpath", "a/b.dat"}}, "/home/u/saves"},
      {{{"origin", R"(D:\Games\RW\saves\sub\x.dat)"}, {"relpath", "y.dat"}}, std::nullopt},
      {{{"origin", R"(D:\Games\RW\data\sub\x.dat)"}, {"relpath", "sub/x.dat"}}, std::nullopt},
      {{{"origin", R"(D:\saves\x.dat)"}, {"relpath", R"(saves\x.dat)"}}, std::nullopt},
      {{{"origin", "saves/x.dat"}, {"relpath", "saves/x.dat"}}, std::nullopt},
      {{{"origin", ""}, {"relpath", "x.dat"}}, std::nullopt},
      {{{"origin", 5}, {"relpath", "x.dat"}}, std::nullopt},
      {{{"origin", R"(D:\saves\x.dat)"}}, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& [entry, expected] : origins)
    EXPECT_EQ(by_text(entry), expected) << entry.dump();

  // With saves now in Documents, the same label that gave nothing before resolves without any
  // origin.
  std::filesystem::create_directories(docs("Documents", "Rusted Warfare") / "saves");
  EXPECT_EQ(by_text({{"location", "我的文档"}}),
            path_text(docs("Documents", "Rusted Warfare") / "saves"));
}

}  // namespace
}  // namespace hvk
