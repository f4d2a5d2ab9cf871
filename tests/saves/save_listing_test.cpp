#include "backend/saves/save_listing.hpp"

#include <gtest/gtest.h>

#include "backend/game/game_folders.hpp"
#include "tests/support/saves_fixture.hpp"
#include "tests/support/undeletable.hpp"

namespace hvk {
namespace {

class SaveListingTest : public test::SavesFixture {};

TEST_F(SaveListingTest, EverySavesFolderInOrderWithItsLabel) {
  save(game_saves(), "b.rwsave", "bb", 1'500'000'000.75);
  save(game_saves(), "A.rwsave", "a");
  save(game_saves(), "sub/c.rwsave", "ccc");
  save(game_saves(), ".hidden", "h");
  save(documents_saves(), "d.rwsave", "dddd", 1'600'000'000);
  const json listing = list_saves(places()).to_json();
  EXPECT_EQ(listing["dirs"], (json{path_text(game_saves()), path_text(documents_saves())}));
  EXPECT_EQ(listing["items"], (json{{{"name", "A.rwsave"},
                                     {"relpath", "A.rwsave"},
                                     {"path", path_text(game_saves() / "A.rwsave")},
                                     {"size", 1},
                                     {"mtime", 1'500'000'000},
                                     {"location", "游戏目录"}},
                                    {{"name", "b.rwsave"},
                                     {"relpath", "b.rwsave"},
                                     {"path", path_text(game_saves() / "b.rwsave")},
                                     {"size", 2},
                                     {"mtime", 1'500'000'000},
                                     {"location", "游戏目录"}},
                                    {{"name", "c.rwsave"},
                                     {"relpath", "sub/c.rwsave"},
                                     {"path", path_text(game_saves() / "sub" / "c.rwsave")},
                                     {"size", 3},
                                     {"mtime", 1'500'000'000},
                                     {"location", "游戏目录"}},
                                    {{"name", "d.rwsave"},
                                     {"relpath", "d.rwsave"},
                                     {"path", path_text(documents_saves() / "d.rwsave")},
                                     {"size", 4},
                                     {"mtime", 1'600'000'000},
                                     {"location", "我的文档"}}}));
}

// The page receives the listing written directly; it must read exactly as the JSON form would,
// whatever the names hold.
TEST_F(SaveListingTest, WireTextIsTheJsonFormWritten) {
  save(game_saves(), "坦克/战役 1.rwsave", "tt");
#ifndef _WIN32  // only POSIX names can hold quotes, backslashes, control bytes and non-UTF-8
  save(game_saves(), "quote\"back\\slash.rwsave", "q");
  save(game_saves(), "bad\xff\x01byte.rwsave", "b");
#else
  save(game_saves(), "it's 100%.rwsave", "q");
  save(game_saves(), "ünï {code}.rwsave", "b");
#endif
  save(documents_saves(), "d.rwsave", "dddd");
  const SaveListing listing = list_saves(places());
  ASSERT_EQ(listing.items.size(), 4u);
  EXPECT_EQ(listing.to_wire_text(), dump_line(listing.to_json()));
  EXPECT_EQ(SaveListing{}.to_wire_text(), R"({"dirs": [], "items": []})");
}

TEST_F(SaveListingTest, TheOrderIsTheGameFoldersSavesOrder) {
  for (const char* relpath :
       {"b.dat", "A.dat", "a.dat", "a/x", "a.b/y", "A/x/z", "Sub2/x.dat", "sub/c.dat", "~$lock",
        ".hidden", ".cache/kept.dat", "sub/.h", "é/e.dat", "Z.dat", "_/u", "a-b", "a b", "a0"})
    save(game_saves(), relpath, relpath);
  std::vector<std::string> expected;
  for (const auto& file : iter_save_files(game_saves()))
    expected.push_back(file.lexically_relative(game_saves()).generic_string());
  std::vector<std::string> listed;
  for (const auto& item : list_saves(places()).items)
    listed.push_back(item.relpath);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed.size(), 15u);
}

TEST_F(SaveListingTest, LinksAreNoSaves) {
  save(game_saves(), "real.rwsave", "real");
  test::write_file(dir_ / "secret.txt", "secret");
  test::write_file(dir_ / "outside" / "x.rwsave", "outside");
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
  EXPECT_EQ(list_saves(places()).to_json(),
            (json{{"dirs", json::array()}, {"items", json::array()}}));
}

TEST_F(SaveListingTest, OnlyListedSavesAreDeleted) {
  const auto listed = save(game_saves(), "a.rwsave", "a");
  const auto outside = save(app_dir(), "config.json", "{}");
  const auto sneaky = path_text(game_saves()) + "/../../app/config.json";
  const json result =
      delete_saves(places(), json{path_text(listed), path_text(outside), sneaky, 42});
  EXPECT_EQ(result,
            (json{{"ok", false},
                  {"error", "存档不存在：config.json；存档不存在：config.json；存档不存在：42"},
                  {"removed", 1}}));
  EXPECT_FALSE(std::filesystem::exists(listed));
  EXPECT_TRUE(std::filesystem::exists(outside));

  const auto other = save(documents_saves(), "sub/b.rwsave", "b");
  EXPECT_EQ(delete_saves(places(), json{path_text(other)}),
            (json{{"ok", true}, {"error", nullptr}, {"removed", 1}}));
}

TEST_F(SaveListingTest, NothingSelectedIsRefused) {
  save(game_saves(), "a.rwsave", "a");
  for (const json& paths : {json(), json::array(), json("a.rwsave"), json::object()})
    EXPECT_EQ(delete_saves(places(), paths), (json{{"ok", false}, {"error", "未选择要删除的存档"}}))
        << paths.dump();
  EXPECT_EQ(list_saves(places()).items.size(), 1u);
}

TEST_F(SaveListingTest, AFailedDeletionIsReportedAndTheRestGoOn) {
  const auto stuck = save(game_saves(), "locked/a.rwsave", "a");
  const auto free = save(game_saves(), "b.rwsave", "b");
  test::Undeletable lock(stuck);
  if (!lock.usable()) GTEST_SKIP() << "no way to make a file undeletable here";
  const json result = delete_saves(places(), json{path_text(stuck), path_text(free)});
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["removed"], 1);
  EXPECT_TRUE(result["error"].get<std::string>().starts_with("删除 a.rwsave 失败："))
      << result["error"];
  EXPECT_TRUE(std::filesystem::exists(stuck));
  EXPECT_FALSE(std::filesystem::exists(free));
}

}  // namespace
}  // namespace hvk
