#include "backend/platform/file_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

struct stat stat_of(const std::filesystem::path& file) {
  struct stat st {};
  ::stat(file.c_str(), &st);
  return st;
}

TEST(CopyFileWithTimes, KeepsContentPermissionsAndTimesAndReplaces) {
  test::TempDir dir;
  const auto from = dir / "save.rwsave";
  const auto to = dir / "copy.rwsave";
  test::write_file(from, "new content");
  std::filesystem::permissions(from, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  const struct timespec times[2] = {{1'600'000'000, 123'000'000}, {1'500'000'000, 456'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
  test::write_file(to, "an older and longer content");

  platform::copy_file_with_times(from, to);
  const auto copied = stat_of(to);  // before reading, which may move the access time
  EXPECT_EQ(test::read_file(to), "new content");
  EXPECT_EQ(copied.st_mode & 07777, 0640u);
  EXPECT_EQ(copied.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(copied.st_mtim.tv_nsec, 456'000'000);
  EXPECT_EQ(copied.st_atim.tv_sec, 1'600'000'000);
}

TEST(CopyFileWithTimes, AMissingSourceOrFolderFails) {
  test::TempDir dir;
  EXPECT_THROW(platform::copy_file_with_times(dir / "none", dir / "x"),
               std::filesystem::filesystem_error);
  test::write_file(dir / "a", "a");
  EXPECT_THROW(platform::copy_file_with_times(dir / "a", dir / "no" / "folder"),
               std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace hvk
