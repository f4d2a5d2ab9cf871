/*
 * Checks three file operations in a temporary folder: a move that refuses an existing target, a
 * write that goes through a temporary file, and a read of a whole file. The move gets its system
 * calls as function pointers, so the same steps run with the real calls and with stubs that fail
 * through errno. It answers with false on failure, while writing and reading throw
 * fs::filesystem_error.
 */
#include "backend/platform/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#ifndef _WIN32
#include "backend/platform/posix/no_replace_move.hpp"
#endif
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// The POSIX fallbacks of a no-replace move; Windows has MoveFileExW without replacing.
// As FAT and exFAT answer a hard link.
int link_refused(const char*, const char*) {
  errno = EPERM;
  return -1;
}
// As a file system without a no-replace rename answers it.
int rename_unsupported(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

TEST(MoveWithoutReplacing, WorksWhereLinksAreRefusedAndNeverReplaces) {
  const platform::NoReplaceMoveCalls system = platform::system_no_replace_move_calls();
  struct Case {
    const char* name;
    platform::NoReplaceMoveCalls calls;
  };
  // Each row takes one more call away, and the outcome must stay the same down to the last row,
  // where both calls fail.
  const Case cases[] = {
      {"hard links", system},
      {"no links", {&link_refused, system.rename_no_replace}},
      {"no links, no no-replace rename", {&link_refused, &rename_unsupported}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::write_file(dir / "config.json", "broken");
    EXPECT_TRUE(platform::move_without_replacing_with(dir / "config.json", dir / "a.bak", c.calls));
    EXPECT_FALSE(fs::exists(dir / "config.json"));
    EXPECT_EQ(test::read_file(dir / "a.bak"), "broken");

    test::write_file(dir / "config.json", "broken again");
    EXPECT_FALSE(
        platform::move_without_replacing_with(dir / "config.json", dir / "a.bak", c.calls));
    EXPECT_EQ(test::read_file(dir / "a.bak"), "broken");
    EXPECT_EQ(test::read_file(dir / "config.json"), "broken again");

    // A missing source must not leave an empty target behind either.
    EXPECT_FALSE(platform::move_without_replacing_with(dir / "missing", dir / "b.bak", c.calls));
    EXPECT_FALSE(fs::exists(dir / "b.bak"));
  }
}
#endif

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  test::write_file(dir / "f.json", "old");
  // The temporary file sits beside the target because a rename cannot cross file systems.
  platform::write_file_atomically(dir / "f.json", "new", dir / "f.json.tmp");
  EXPECT_EQ(test::read_file(dir / "f.json"), "new");
  EXPECT_FALSE(fs::exists(dir / "f.json.tmp"));
}

TEST(WriteFileAtomically, AFailedRenameRemovesTheTemporaryFileButNoFolderInTheWay) {
  test::TempDir dir;
  // The target is a folder that is not empty, so the rename over it fails after the write.
  test::write_file(dir / "target" / "inside", "x");
  EXPECT_THROW(platform::write_file_atomically(dir / "target", "new", dir / "t.tmp"),
               fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir / "t.tmp"));
  EXPECT_EQ(test::read_file(dir / "target" / "inside"), "x");

  // A plain remove would delete an empty folder, so this catches a cleanup that removes whatever
  // bears the temporary name, even when the write never made it.
  fs::create_directory(dir / "busy.tmp");
  EXPECT_THROW(platform::write_file_atomically(dir / "f", "new", dir / "busy.tmp"),
               fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(dir / "busy.tmp"));
}

TEST(ReadFileBytes, ReadsEverythingAndNamesTheFailure) {
  test::TempDir dir;
  // Larger than common read buffers, so a reader that stops after one partial read returns too
  // little.
  const std::string bytes(200'000, '\x7f');
  test::write_file(dir / "big.bin", bytes);
  EXPECT_EQ(platform::read_file_bytes(dir / "big.bin"), bytes);
  try {
    platform::read_file_bytes(dir / "missing");
    ADD_FAILURE() << "no failure";
  } catch (const fs::filesystem_error& e) {
    // Comparing with std::errc goes through the portable condition, so the platform's own error
    // number does not matter.
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(e.path1(), dir / "missing");
  }
  // On POSIX a folder can be opened for reading and fails only at the read, which must be reported
  // too.
  EXPECT_THROW(platform::read_file_bytes(dir.path()), fs::filesystem_error);
}

}  // namespace
}  // namespace hvk
