/*
 * Tries the platform's file operations on real files: writing, replacing, moving, copying and
 * asking for free space. The tests work in a temporary folder of their own and compare content,
 * modification times and the names left over, so a stray temporary file is noticed too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "backend/platform/file_copy.hpp"
#include "backend/platform/files.hpp"
#include "backend/platform/volume.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

// Halvik's folders often have Chinese names (the user's documents, the game's install folder);
// every file operation must take them through the wide Windows API unharmed.
class FilesWin32 : public ::testing::Test {
 protected:
  // Must stay above folder_, which is built from it.
  test::TempDir dir_;
  const fs::path folder_ = dir_ / u8"存档 备份" / u8"子目录";
};

TEST_F(FilesWin32, WritesReplacesAndMovesFilesWithChineseNames) {
  fs::create_directories(folder_);
  const fs::path config = folder_ / u8"配置.json";
  const fs::path temp = folder_ / u8"配置.json.tmp";

  platform::write_file_synced(folder_ / u8"同步.txt", "同步内容");
  EXPECT_EQ(test::read_file(folder_ / u8"同步.txt"), "同步内容");

  // The second write has an existing file to replace, and temp must be gone afterwards.
  platform::write_file_atomically(config, "第一版", temp);
  platform::write_file_atomically(config, "第二版", temp);
  EXPECT_EQ(test::read_file(config), "第二版");
  EXPECT_FALSE(fs::exists(temp));

  const fs::path incoming = folder_ / u8"新的.json";
  test::write_file(incoming, "替换");
  platform::replace_file(incoming, config);
  EXPECT_EQ(test::read_file(config), "替换");
  EXPECT_FALSE(fs::exists(incoming));

  const fs::path moved = folder_ / u8"移走.json";
  EXPECT_TRUE(platform::move_without_replacing(config, moved));
  // The first move freed the name, so a new file is put there to make the second move collide. It
  // must answer false and leave both files as they were.
  test::write_file(config, "留下");
  EXPECT_FALSE(platform::move_without_replacing(config, moved));
  EXPECT_EQ(test::read_file(config), "留下");
  EXPECT_EQ(test::read_file(moved), "替换");

  // A set, because the order of a directory listing is not fixed.
  std::set<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder_))
    names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<fs::path>{u8"同步.txt", u8"配置.json", u8"移走.json"}));

  EXPECT_GT(fs::remove_all(dir_ / u8"存档 备份"), 0u);
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(FilesWin32, CopiesContentAndModificationTimeUnderChineseNames) {
  const fs::path from = folder_ / u8"地图.tmx";
  test::write_file(from, "<map/>");
  // Two days back, so a copy that took the current time would be noticed.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(49);
  fs::last_write_time(from, when);
  const fs::path to = dir_ / u8"备份 二" / u8"地图.tmx";
  fs::create_directories(to.parent_path());
  test::write_file(to, "an older copy");

  platform::copy_file_with_times(from, to);

  EXPECT_EQ(test::read_file(to), "<map/>");
  // Compared with the time read back from the source, not with the one set above, which the file
  // system may have rounded.
  EXPECT_EQ(fs::last_write_time(to), fs::last_write_time(from));
}

TEST_F(FilesWin32, FreeSpaceIsKnownForFoldersThatDoNotExistYet) {
  fs::create_directories(folder_);
  EXPECT_GT(platform::free_space_for(folder_), 0u);
  // Neither of the last two folders exists, so the answer has to come from the part of the path
  // that does.
  EXPECT_GT(platform::free_space_for(folder_ / u8"还没有" / u8"游戏"), 0u);
  // A drive letter that no volume holds.
  EXPECT_THROW(platform::free_space_for(u8"Q:\\没有\\这个"), fs::filesystem_error);
}

}  // namespace
}  // namespace hvk
