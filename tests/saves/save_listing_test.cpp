/*
 * Checks which files count as saves, how they are ordered and described, and that only listed
 * paths can be deleted. Tests write files into the game and documents saves folders, then call
 * list_saves or, through remove, delete_saves. A deletion can succeed in part, so its result holds
 * the error texts as well as the number of files removed.
 */
#include "backend/saves/save_listing.hpp"

#include <gtest/gtest.h>

#include "backend/game/game_folders.hpp"
#include "tests/support/saves_fixture.hpp"
#include "tests/support/undeletable.hpp"

namespace hvk {
namespace {

class SaveListingTest : public test::SavesFixture {
 protected:
  // The outcome in the page's form, which these expectations read best in.
  json remove(const std::vector<std::string>& paths) {
    const auto outcome = delete_saves(places(), paths);
    // When the whole request is refused there is no count, so "removed" is left out.
    if (!outcome) return json{{"ok", false}, {"error", outcome.failure().error}};
    const bool ok = outcome->errors.empty();
    // A default json is null, so "error" is null when nothing failed. After a partial deletion
    // "ok" is false while "removed" still tells how many files went.
    return json{
        {"ok", ok}, {"error", ok ? json() : json(outcome->errors)}, {"removed", outcome->done}};
  }
};

TEST_F(SaveListingTest, EverySavesFolderInOrderWithItsLabel) {
  save(game_saves(), "b.rwsave", "bb", 1'500'000'000.75);
  save(game_saves(), "A.rwsave", "a");
  save(game_saves(), "sub/c.rwsave", "ccc");
  // Missing from the expected items: a name with a leading dot is not listed as a save.
  save(game_saves(), ".hidden", "h");
  save(documents_saves(), "d.rwsave", "dddd", 1'600'000'000);
  const SaveListing listing = list_saves(places());
  // The order matters, since an item's folder number is an index into this list: 0 for the game
  // folder, 1 for documents.
  EXPECT_EQ(listing.dirs, (std::vector{game_saves(), documents_saves()}));
  const auto item = [](std::string name, std::string relpath, std::filesystem::path path,
                       std::uintmax_t size, std::int64_t mtime, std::string location,
                       std::size_t folder) {
    return SaveItem{.name = std::move(name),
                    .relpath = std::move(relpath),
                    .path = path_text(path),
                    .size = size,
                    .mtime = mtime,
                    .location = std::move(location),
                    .folder = folder};
  };
  // "A" comes before "b" although it was written later, and documents saves follow all those of
  // the game folder. Times are whole seconds, so 1'500'000'000.75 becomes 1'500'000'000.
  EXPECT_EQ(
      listing.items,
      (std::vector{
          item("A.rwsave", "A.rwsave", game_saves() / "A.rwsave", 1, 1'500'000'000, "游戏目录", 0),
          item("b.rwsave", "b.rwsave", game_saves() / "b.rwsave", 2, 1'500'000'000, "游戏目录", 0),
          item("c.rwsave", "sub/c.rwsave", game_saves() / "sub" / "c.rwsave", 3, 1'500'000'000,
               "游戏目录", 0),
          item("d.rwsave", "d.rwsave", documents_saves() / "d.rwsave", 4, 1'600'000'000, "我的文档",
               1)}));
}

TEST_F(SaveListingTest, TheOrderIsTheGameFoldersSavesOrder) {
  // Mixes case, punctuation, a non-ASCII letter, and files and folders with a common start, where
  // two ways of sorting would easily disagree. "a.dat" beside "A.dat" needs a file system that
  // tells case apart.
  for (const char* relpath :
       {"b.dat", "A.dat", "a.dat", "a/x", "a.b/y", "A/x/z", "Sub2/x.dat", "sub/c.dat", "~$lock",
        ".hidden", ".cache/kept.dat", "sub/.h", "é/e.dat", "Z.dat", "_/u", "a-b", "a b", "a0"})
    save(game_saves(), relpath, relpath);
  std::vector<std::string> expected;
  // The order of iter_save_files is the reference, so a change to one of the two sort orders alone
  // fails here.
  for (const auto& file : iter_save_files(game_saves()))
    expected.push_back(file.lexically_relative(game_saves()).generic_string());
  std::vector<std::string> listed;
  for (const auto& item : list_saves(places()).items)
    listed.push_back(item.relpath);
  EXPECT_EQ(listed, expected);
  // Of the 18 names written, 3 are not saves. The fixed number also keeps two equally wrong lists,
  // such as two empty ones, from passing.
  EXPECT_EQ(listed.size(), 15u);
}

TEST_F(SaveListingTest, LinksAreNoSaves) {
  save(game_saves(), "real.rwsave", "real");
  test::write_file(dir_ / "secret.txt", "secret");
  test::write_file(dir_ / "outside" / "x.rwsave", "outside");
  // Four kinds of link follow: to a file, to an outside folder, back to the saves folder itself
  // and to nothing. Following the third could repeat the saves without end.
  std::filesystem::create_symlink(dir_ / "secret.txt", game_saves() / "link.rwsave");
  std::filesystem::create_symlink(dir_ / "outside", game_saves() / "linked");
  std::filesystem::create_symlink(game_saves(), game_saves() / "loop");
  std::filesystem::create_symlink(dir_ / "nowhere", game_saves() / "dangling.rwsave");
  std::vector<std::string> listed;
  for (const auto& item : list_saves(places()).items)
    listed.push_back(item.relpath);
  EXPECT_EQ(listed, std::vector<std::string>{"real.rwsave"});
}

TEST_F(SaveListingTest, NoSavesFolderListsNothing) {
  const SaveListing listing = list_saves(places());
  // Folders that do not exist are left out of the list instead of being reported as errors.
  EXPECT_TRUE(listing.dirs.empty());
  EXPECT_TRUE(listing.items.empty());
}

TEST_F(SaveListingTest, OnlyListedSavesAreDeleted) {
  const auto listed = save(game_saves(), "a.rwsave", "a");
  const auto outside = save(app_dir(), "config.json", "{}");
  // Starts with the text of the saves folder but climbs out of it, so comparing the start of the
  // path would not be enough to refuse it.
  const auto sneaky = path_text(game_saves()) + "/../../app/config.json";
  const json result = remove({path_text(listed), path_text(outside), sneaky, "42"});
  // One path is listed and removed; the other three each add a message, in the order given and
  // with just the last part of the path. A partial success still has "ok" false.
  EXPECT_EQ(result,
            (json{{"ok", false},
                  {"error", "存档不存在：config.json；存档不存在：config.json；存档不存在：42"},
                  {"removed", 1}}));
  EXPECT_FALSE(std::filesystem::exists(listed));
  EXPECT_TRUE(std::filesystem::exists(outside));

  const auto other = save(documents_saves(), "sub/b.rwsave", "b");
  EXPECT_EQ(remove({path_text(other)}), (json{{"ok", true}, {"error", nullptr}, {"removed", 1}}));
}

TEST_F(SaveListingTest, NothingSelectedIsRefused) {
  save(game_saves(), "a.rwsave", "a");
  // An empty selection is refused as a whole, unlike unknown paths, which are reported one by one.
  EXPECT_EQ(remove({}), (json{{"ok", false}, {"error", "未选择要删除的存档"}}));
  EXPECT_EQ(list_saves(places()).items.size(), 1u);
}

TEST_F(SaveListingTest, AFailedDeletionIsReportedAndTheRestGoOn) {
  const auto stuck = save(game_saves(), "locked/a.rwsave", "a");
  const auto free = save(game_saves(), "b.rwsave", "b");
  test::Undeletable lock(stuck);
  if (!lock.usable()) GTEST_SKIP() << "no way to make a file undeletable here";
  // The stuck file comes first, so the removal of the second proves that the work goes on after a
  // failure.
  const json result = remove({path_text(stuck), path_text(free)});
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["removed"], 1);
  // The text after this start is the reason for the failure, which may vary between systems.
  EXPECT_TRUE(result["error"].get<std::string>().starts_with("删除 a.rwsave 失败："))
      << result["error"];
  EXPECT_TRUE(std::filesystem::exists(stuck));
  EXPECT_FALSE(std::filesystem::exists(free));
}

}  // namespace
}  // namespace hvk
