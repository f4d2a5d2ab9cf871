/*
 * Lists real temporary folders through an InstalledIndex and compares the name sets it returns.
 * One test settles how an entry's name is reduced; the other takes a single index through listing,
 * dropping one kind and dropping everything, so its steps depend on their order.
 */
#include "backend/catalog/installed_index.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

using Names = std::set<std::string>;

TEST(InstalledIndexTest, NamesAreFoldersAndFilesWithoutTheirLastExtension) {
  test::TempDir dir;
  test::write_file(dir / "units" / "Tank.rwmod", "x");
  // Just the last extension goes, so this gives a.b, while .hidden below keeps its whole name
  // because its one dot leads it.
  test::write_file(dir / "units" / "a.b.tmx", "x");
  test::write_file(dir / "units" / "a_map.png", "x");
  test::write_file(dir / "units" / ".hidden", "x");
  std::filesystem::create_directories(dir / "units" / "Old Tank");
  InstalledIndex index;
  EXPECT_EQ(*index.get("mod", dir / "units"),
            (Names{".hidden", "Old Tank", "Tank", "a.b", "a_map"}));
}

TEST(InstalledIndexTest, EachKindIsListedOnceUntilDropped) {
  test::TempDir dir;
  InstalledIndex index;
  // A missing root gives an empty set that stays until dropped.
  EXPECT_TRUE(index.get("map", dir / "maps")->empty());
  test::write_file(dir / "maps" / "m.tmx", "x");
  EXPECT_TRUE(index.get("map", dir / "maps")->empty());
  test::write_file(dir / "units" / "u.rwmod", "x");
  // Held across both drops, so that the last check can compare it with what was listed here.
  const auto mods = index.get("mod", dir / "units");
  EXPECT_TRUE(index.holds("mod"));

  index.invalidate("map");
  EXPECT_FALSE(index.holds("map"));
  EXPECT_TRUE(index.holds("mod"));
  EXPECT_EQ(*index.get("other kinds are maps", dir / "maps"), Names{"m"});

  index.invalidate_all();
  EXPECT_FALSE(index.holds("mod"));
  EXPECT_FALSE(index.holds("map"));
  // A set handed out before a drop stays as it was.
  EXPECT_EQ(*mods, Names{"u"});
}

}  // namespace
}  // namespace hvk
