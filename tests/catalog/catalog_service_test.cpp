/*
 * Checks how the catalog's lists of installed names behave around clear_cache. A successful
 * clearing must be followed by a fresh listing, while a refused one leaves the earlier names as
 * they were. The game folder is looked up through a callback, so a test can move it between calls.
 */
#include "backend/catalog/catalog_service.hpp"

#include <gtest/gtest.h>

#include "tests/support/game_location.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

class CatalogServiceTest : public ::testing::Test {
 protected:
  // Both callbacks read game_root_ when they are called, not now. catalog_ is built from site_ and
  // installed_, so it must stay declared after them.
  CatalogServiceTest()
      : installed_([this] { return test::game_at(game_root_); }),
        catalog_(
            site_, installed_, [this] { return test::game_at(game_root_); }, dir_ / "home") {}

  test::TempDir dir_;
  // The game folder follows the settings: the service asks for it at each call.
  std::filesystem::path game_root_ = dir_ / "first";
  RtsboxAPI site_{"http://127.0.0.1:9/unused"};
  InstalledIndex installed_;
  CatalogService catalog_;
};

TEST_F(CatalogServiceTest, ClearingTheCacheListsTheInstalledNamesAfresh) {
  test::write_file(game_root_ / "mods" / "units" / "a.rwmod", "x");
  test::write_file(game_root_ / "mods" / "maps" / "m.tmx", "x");
  // Listing before the clearing matters: names remembered from here would reappear below if they
  // were not dropped. A name is the file name without its extension.
  EXPECT_EQ(*catalog_.installed_names("mod"), std::set<std::string>{"a"});
  EXPECT_EQ(*catalog_.installed_names("map"), std::set<std::string>{"m"});

  const auto cleared = catalog_.clear_cache({.mods = true, .maps = true});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->mods, 1);
  EXPECT_EQ(cleared->maps, 1);
  EXPECT_TRUE(catalog_.installed_names("mod")->empty());
  EXPECT_TRUE(catalog_.installed_names("map")->empty());
}

TEST_F(CatalogServiceTest, ClearingFollowsTheGameFolderAndARefusalKeepsTheNames) {
  test::write_file(game_root_ / "mods" / "units" / "a.rwmod", "x");
  const auto before = catalog_.installed_names("mod");
  // The new folder is never created, so clearing there is refused.
  game_root_ = dir_ / "moved";
  const auto refused = catalog_.clear_cache({.mods = true});
  ASSERT_FALSE(refused);
  // The new folder holds no mods, so getting "a" again shows that the earlier list was kept.
  EXPECT_EQ(catalog_.installed_names("mod"), before);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "first" / "mods" / "units" / "a.rwmod"));
}

}  // namespace
}  // namespace hvk
