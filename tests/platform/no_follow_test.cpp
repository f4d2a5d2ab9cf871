/*
 * Checks that a name is judged by the entry itself and not by what a link leads to. The fixture
 * lays out a file, a folder, a link to each and a link to nothing; one test asks for the type of
 * these entries, the other tries to create a new file in their place.
 */
#include "backend/platform/no_follow.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;

class NoFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir_ / "file", "mine");
    fs::create_directories(dir_ / "folder");
    std::error_code ec;
    fs::create_directory_symlink(dir_ / "folder", dir_ / "folder-link", ec);
    // A skip in SetUp also keeps the test body from running, so the tests can rely on all the
    // links being there.
    if (ec || !test::make_symlink(dir_ / "file", dir_ / "file-link") ||
        !test::make_symlink(dir_ / "none", dir_ / "dangling"))
      GTEST_SKIP() << "this system makes no links";
  }

  test::TempDir dir_;
};

TEST_F(NoFollowTest, AnEntryIsWhatItsOwnNameIs) {
  const std::pair<const char*, EntryType> cases[] = {
      {"missing", EntryType::MISSING},       {"file", EntryType::FILE},
      {"folder", EntryType::FOLDER},         {"file-link", EntryType::LINK},
      {"folder-link", EntryType::LINK},      {"dangling", EntryType::LINK},
      {"missing/below", EntryType::MISSING},
  };
  for (const auto& [name, type] : cases)
    EXPECT_EQ(platform::entry_type(dir_ / name), type) << name;
}

TEST_F(NoFollowTest, ANewFileIsMadeOnlyWhereNothingHasItsName) {
  for (const char* taken : {"file", "folder", "file-link", "folder-link", "dangling"}) {
    EXPECT_THROW(platform::NewFile(dir_ / taken), fs::filesystem_error) << taken;
  }
  EXPECT_EQ(test::read_file(dir_ / "file"), "mine");
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  // Creating a file through the dangling link would have made its target, "none".
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "none")));

  platform::NewFile made(dir_ / "new");
  // The length is passed separately: 4 bytes with the space, then 5 more appended.
  made.write("new ", 4);
  made.write("bytes", 5);
  made.close();
  EXPECT_EQ(test::read_file(dir_ / "new"), "new bytes");
}

}  // namespace
}  // namespace hvk
