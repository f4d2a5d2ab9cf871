/*
 * Checks that the game is found in the install directory or one folder below it, and that the
 * mods, units, maps and saves folders are derived from the root found and not from the install
 * directory. A second table covers how the configured path text becomes that directory.
 */
#include "backend/game/game_location.hpp"

#include <gtest/gtest.h>

#include "backend/core/path_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(GameLocation, TheGameInItsFolderOrOneFolderDownAndItsFoldersBelowTheRoot) {
  struct Case {
    const char* layout;
    std::vector<std::string> files;
    std::string root;  // below the install directory
    std::string executable;
  };
  // In the third layout the configured name is absent, so the best-scoring program is taken and
  // the setup program passed over. The last has no program: the root stays the install directory
  // and the executable is the configured name in it.
  const Case cases[] = {
      {"in the install directory", {"RustedWarfare.exe", "unins000.exe"}, "", "RustedWarfare.exe"},
      {"one folder down",
       {"Rusted Warfare/unins000.exe", "Rusted Warfare/RustedWarfare.exe", "readme.txt"},
       "Rusted Warfare",
       "Rusted Warfare/RustedWarfare.exe"},
      {"another name one folder down",
       {"Game/Rusted Warfare - 64.exe", "Game/setup.exe"},
       "Game",
       "Game/Rusted Warfare - 64.exe"},
      {"missing", {"readme.txt"}, "", "RustedWarfare.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // A new directory for each row, so no program from an earlier layout can be found.
    test::TempDir dir;
    const std::filesystem::path install = dir / "RW";
    std::filesystem::create_directories(install);
    for (const auto& file : c.files)
      test::write_file(install / text_path(file), "");

    const GameLocation game = GameLocation::find(install, "RustedWarfare.exe");
    const std::filesystem::path root = c.root.empty() ? install : install / text_path(c.root);
    EXPECT_EQ(game.install_dir, install);
    EXPECT_EQ(game.root, root);
    EXPECT_EQ(game.executable, install / text_path(c.executable));
    // These paths are only computed; none of the folders exists here.
    EXPECT_EQ(game.data_dir(), root / "mods");
    EXPECT_EQ(game.resource_dir("mod"), root / "mods" / "units");
    EXPECT_EQ(game.resource_dir("map"), root / "mods" / "maps");
    EXPECT_EQ(game.saves_dir(), root / "saves");
  }
}

TEST(GameLocation, TheConfiguredPathIsCleanedToAFolder) {
  // The trailing slash is dropped, and text that is empty after cleaning means the current folder.
  // make_preferred gives the expected path the platform's separators.
  const std::pair<std::string, std::filesystem::path> cases[] = {
      {R"(  "/srv/rw/"  )", std::filesystem::path("/srv/rw").make_preferred()},
      {"\"\"", "."},
      {"", "."},
  };
  for (const auto& [configured, dir] : cases)
    EXPECT_EQ(GameLocation::install_dir_of(configured), dir) << configured;
}

}  // namespace
}  // namespace hvk
