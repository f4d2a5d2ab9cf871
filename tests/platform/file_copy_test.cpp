/*
 * Checks two ways to copy on a real file system: copy_file_with_times for a single file, and
 * TreeCopy for files named by their path below a source root. Both must carry over content,
 * permissions and times and replace an older target. TreeCopy must also create the folders it
 * needs and refuse symbolic links and paths that leave the root. Its tests use one TreeCopy for a
 * whole list of files, so a failure on one file must not spoil the next.
 */
#include "backend/platform/file_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

// The word struct is required, as a function of the same name hides the type.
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
  // utimensat takes the access time first, then the modification time. Different values for the
  // two would expose a copy that swaps them.
  const struct timespec times[2] = {{1'600'000'000, 123'000'000}, {1'500'000'000, 456'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
  // 27 characters against the 11 of the new content, so a target that was not cut to length would
  // show the old tail.
  test::write_file(to, "an older and longer content");

  platform::copy_file_with_times(from, to);
  const auto copied = stat_of(to);  // before reading, which may move the access time
  EXPECT_EQ(test::read_file(to), "new content");
  // The mask drops the file type bits. Owner read and write plus group read make 0640.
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
  // The single-file copy does not create a missing target folder, unlike TreeCopy.
  EXPECT_THROW(platform::copy_file_with_times(dir / "a", dir / "no" / "folder"),
               std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace hvk

namespace hvk {
namespace {

class TreeCopyTest : public ::testing::Test {
 protected:
  std::filesystem::path from() const { return dir_ / "from"; }
  // Two levels deep, so that "../x" below it still lands inside the temporary folder, where a test
  // can look for it.
  std::filesystem::path to() const { return dir_ / "to" / "made"; }

  // The copy's failure, or an empty code when it copied.
  std::error_code copy_error(platform::TreeCopy& copy, const std::filesystem::path& relative) {
    try {
      copy.copy(relative);
    } catch (const std::filesystem::filesystem_error& e) {
      // The exception must name the full source and target, so that a caller can tell which file
      // of many failed.
      EXPECT_EQ(e.path1(), from() / relative);
      EXPECT_EQ(e.path2(), to() / relative);
      return e.code();
    }
    return {};
  }

  test::TempDir dir_;
};

TEST_F(TreeCopyTest, FilesKeepContentPermissionsAndTimesAndReplaceWhatIsThere) {
  // The order leaves folder a for the top and b/deep and then comes back, so a copy that mixed up
  // one file's folder with the next one's would be noticed.
  const char* const files[] = {"a/x", "a/y", "top", "b/deep/z", "a/w"};
  for (const char* file : files)
    test::write_file(from() / file, file);
  ::chmod((from() / "a" / "y").c_str(), 0604);
  // The 5 and 7 are nanoseconds: a copy that kept whole seconds only would fail the check for 7.
  const struct timespec times[2] = {{1'600'000'000, 5}, {1'500'000'000, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (from() / "b" / "deep" / "z").c_str(), times, 0), 0);
  test::write_file(to() / "a" / "w", "an older and longer content");

  platform::TreeCopy copy(from(), to());
  for (const char* file : files)
    EXPECT_EQ(copy_error(copy, file), std::error_code()) << file;
  const auto z = stat_of(to() / "b" / "deep" / "z");  // before reading, which may move the atime
  for (const char* file : files)
    EXPECT_EQ(test::read_file(to() / file), file);
  EXPECT_EQ(stat_of(to() / "a" / "y").st_mode & 07777, 0604u);
  EXPECT_EQ(z.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(z.st_mtim.tv_nsec, 7);
  EXPECT_EQ(z.st_atim.tv_sec, 1'600'000'000);
}

TEST_F(TreeCopyTest, ALinkOnEitherSideStopsThatFileAndNothingOutsideIsTouched) {
  const auto outside = dir_ / "outside";
  test::write_file(outside / "file", "outside");
  test::write_file(outside / "sub" / "f", "outside");
  struct Case {
    std::string what;
    std::filesystem::path relative;
    std::filesystem::path link;
    std::filesystem::path target;
  };
  const std::vector<Case> cases = {
      {"a source file that is a link", "f1", from() / "f1", outside / "file"},
      {"a source folder that is a link", "l2/f", from() / "l2", outside / "sub"},
      {"a target file that is a link", "f3", to() / "f3", outside / "file"},
      {"a target folder that is a link", "l4/f", to() / "l4", outside / "sub"},
      {"a dangling target link", "f5", to() / "f5", outside / "none"},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(c.link.parent_path());
    std::filesystem::create_symlink(c.target, c.link);
    // For links on the source side, the link itself stands where the source would be. For those on
    // the target side a real source file is written, so the refusal can come from the target
    // alone.
    if (c.link.parent_path() != from()) test::write_file(from() / c.relative, "inside");
  }
  platform::TreeCopy copy(from(), to());
  for (const auto& c : cases)
    EXPECT_EQ(copy_error(copy, c.relative),
              std::make_error_code(std::errc::too_many_symbolic_link_levels))
        << c.what;
  EXPECT_EQ(test::read_file(outside / "file"), "outside");
  EXPECT_EQ(test::read_file(outside / "sub" / "f"), "outside");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(std::filesystem::exists(outside / "none"));
  EXPECT_FALSE(std::filesystem::exists(to() / "f1"));
  EXPECT_FALSE(std::filesystem::exists(to() / "l2"));
  // The links must survive as links: swapping one for a regular file would leave the outside files
  // intact and still be wrong.
  for (const auto& c : cases)
    EXPECT_TRUE(std::filesystem::is_symlink(c.link)) << c.what;
}

TEST_F(TreeCopyTest, OnlyRegularFilesBelowTheRootAreCopied) {
  std::filesystem::create_directories(from() / "folder");
  // Opening a fifo for reading can block until a writer comes, so the copy has to turn it down
  // without waiting.
  ASSERT_EQ(::mkfifo((from() / "pipe").c_str(), 0600), 0);
  test::write_file(dir_ / "x", "x");
  platform::TreeCopy copy(from(), to());
  EXPECT_EQ(copy_error(copy, "missing"),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(copy_error(copy, "pipe"), std::make_error_code(std::errc::invalid_argument));
  // For a folder the test fixes only that it fails, not with which code.
  EXPECT_NE(copy_error(copy, "folder"), std::error_code());
  // "../x" names the file x written above, so a refusal cannot be put down to a missing source;
  // its target would be to/x, which is checked last. "." is the root itself, not a file below it.
  for (const char* relative : {"../x", "a/../../x", "."})
    EXPECT_EQ(copy_error(copy, relative), std::make_error_code(std::errc::invalid_argument))
        << relative;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "to" / "x"));
}

}  // namespace
}  // namespace hvk
