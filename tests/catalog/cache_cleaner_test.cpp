/*
 * Runs clear_game_cache on a throwaway game folder and home, then checks what was deleted, what
 * was left and what was reported. clear passes the chosen types on and record turns the outcome
 * into JSON, which keeps a refusal, where nothing is attempted, apart from a run that went ahead
 * but met errors.
 */
#include "backend/catalog/cache_cleaner.hpp"

#include <gtest/gtest.h>

#include "backend/core/json.hpp"
#include "tests/support/game_location.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

class CacheCleanerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Matching names in both letter cases are mixed with files that must survive. The save in sub
    // and the one under Documents make four saves in all.
    for (const char* f : {"mods/units/a.rwmod", "mods/units/B.RWMOD", "mods/units/readme.txt",
                          "mods/maps/Example_Mission.TMX", "mods/maps/a.TMX", "mods/maps/a.png",
                          "saves/one.rwsave", "saves/two.rwsave", "saves/sub/x.rwsave"})
      test::write_file(root() / f, "x");
    // A folder with a mod's extension must be neither deleted nor counted.
    std::filesystem::create_directories(root() / "mods" / "units" / "Folder Mod.rwmod");
    test::write_file(docs_saves() / "d.rwsave", "x");
  }
  std::filesystem::path root() const { return dir_ / "game"; }
  std::filesystem::path docs_saves() const {
    return dir_ / "home" / "Documents" / "Rusted Warfare" / "saves";
  }
  // The outcome in the page's form, which these expectations read best in.
  static json record(const Outcome<CacheCleared>& cleared) {
    // A refusal has no removed counts at all. A run with errors is also not ok, but still says
    // what it removed.
    if (!cleared) return json{{"ok", false}, {"error", cleared.failure().error}};
    const bool ok = cleared->errors.empty();
    return json{
        {"ok", ok},
        {"error", ok ? json() : json(cleared->errors)},
        {"removed", {{"mods", cleared->mods}, {"maps", cleared->maps}, {"saves", cleared->saves}}}};
  }
  json clear(const CacheTargets& targets) {
    return record(clear_game_cache(targets, test::game_at(root()), dir_ / "home"));
  }

  test::TempDir dir_;
};

TEST_F(CacheCleanerTest, Refusals) {
  // Choosing nothing is refused even though the game folder exists.
  EXPECT_EQ(clear({}), (json{{"ok", false}, {"error", "未选择任何清除项"}}));
  EXPECT_EQ(
      record(clear_game_cache({.mods = true}, test::game_at(dir_ / "missing"), dir_ / "home")),
      (json{{"ok", false}, {"error", "游戏目录不存在，无法清除"}}));
}

TEST_F(CacheCleanerTest, ClearsOnlyTheChosenTypes) {
  EXPECT_EQ(clear({.maps = true}), (json{{"ok", true},
                                         {"error", nullptr},
                                         {"removed", {{"mods", 0}, {"maps", 1}, {"saves", 0}}}}));
  // This file has the same extension as a.TMX, yet it must stay and is not counted.
  EXPECT_TRUE(std::filesystem::exists(root() / "mods/maps/Example_Mission.TMX"));
  EXPECT_TRUE(std::filesystem::exists(root() / "mods/maps/a.png"));
  EXPECT_FALSE(std::filesystem::exists(root() / "mods/maps/a.TMX"));

  const json all = clear({.mods = true, .saves = true});
  // The two mods are a.rwmod and B.RWMOD. The four saves are one, two, sub/x and d, the last from
  // the documents folder. Maps were not chosen this time, so their count is 0.
  EXPECT_EQ(all["removed"], (json{{"mods", 2}, {"maps", 0}, {"saves", 4}}));
  EXPECT_TRUE(std::filesystem::exists(root() / "mods/units/readme.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(root() / "mods/units/Folder Mod.rwmod"));
  // The saves folder itself stays, but its subfolder goes along with the save inside it.
  EXPECT_TRUE(std::filesystem::is_empty(root() / "saves"));
  EXPECT_TRUE(std::filesystem::is_empty(docs_saves()));
}

#ifndef _WIN32
// Rests on folder modes.
TEST_F(CacheCleanerTest, FailuresAreReportedAndSavesStillCounted) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  // On POSIX, deleting a file needs write permission on the folder that holds it, so taking that
  // away makes the deletions fail while the files can still be listed.
  std::filesystem::permissions(root() / "mods" / "units", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  std::filesystem::permissions(root() / "saves", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const json result = clear({.mods = true, .saves = true});
  EXPECT_FALSE(result["ok"]);
  const std::string error = result["error"];
  EXPECT_NE(error.find("删除 a.rwmod 失败："), std::string::npos);
  // The separator shows that several failures were joined into one text, so the first one did not
  // end the run.
  EXPECT_NE(error.find("；"), std::string::npos);
  EXPECT_EQ(result["removed"]["mods"], 0);
  // Saves are counted as found, so all four appear although their folder is locked, whereas a mod
  // counts only once it has been deleted.
  EXPECT_EQ(result["removed"]["saves"], 4);
}
#endif

}  // namespace
}  // namespace hvk
