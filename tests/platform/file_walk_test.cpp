/*
 * Builds a real folder tree of regular files, links, a pipe and a folder without files, then
 * checks that the walk yields the three regular files alone. Results are gathered twice: in a map
 * for size and time by relative path, and in a list for the order of the walk.
 */
#include "backend/platform/file_walk.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(WalkFiles, EveryRegularFileWithItsSizeAndTimeButNoLink) {
  test::TempDir dir;
  const auto root = dir / "root";
  test::write_file(root / "a", "1");
  test::write_file(root / "sub" / "b", "22");
  test::write_file(root / "sub" / "deeper" / ".c", "333");
  std::filesystem::create_directories(root / "empty");
  test::write_file(dir / "outside" / "secret", "secret");
  std::filesystem::create_symlink(dir / "outside" / "secret", root / "file_link");
  std::filesystem::create_symlink(dir / "outside", root / "folder_link");
  // This link leads back to the root, so a walk that followed it would meet the same files again
  // and again.
  std::filesystem::create_symlink(root, root / "sub" / "loop");
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  const struct timespec times[2] = {{0, 0}, {1'500'000'000, 999'999'999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "sub" / "b").c_str(), times, 0), 0);
  // Nanoseconds count forward from the second, so this is -10 + 0.5 = -9.5; the expected -9 shows
  // the fraction cut towards zero, not rounded down.
  const struct timespec before_epoch[2] = {{0, 0}, {-10, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "a").c_str(), before_epoch, 0), 0);

  std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> found;
  std::vector<std::string> order;
  for (const auto& file : platform::walk_files(root)) {
    found[file.relative] = {file.size, file.mtime};
    order.push_back(file.relative);
  }
  EXPECT_EQ(found.size(), 3u);
  EXPECT_EQ(found["a"], std::make_pair(std::uintmax_t{1}, std::int64_t{-9}));
  EXPECT_EQ(found["sub/b"], std::make_pair(std::uintmax_t{2}, std::int64_t{1'500'000'000}));
  EXPECT_EQ(found["sub/deeper/.c"].first, 3u);
  // A folder's contents come right after it.
  const auto b = std::find(order.begin(), order.end(), "sub/b");
  const auto c = std::find(order.begin(), order.end(), "sub/deeper/.c");
  // The order of siblings is up to the file system, so either may come first, but "a" must not
  // land between them.
  EXPECT_EQ(std::abs(b - c), 1);

  EXPECT_TRUE(platform::walk_files(dir / "missing").empty());
  EXPECT_TRUE(platform::walk_files(root / "a").empty());
}

}  // namespace
}  // namespace hvk
