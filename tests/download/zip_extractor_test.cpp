#include "backend/download/zip_extractor.hpp"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_files.hpp"

namespace hvk {
namespace {

using test::read_file;

TEST(ZipExtractorTest, MemberNamesReduceToPathsBelowTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"../../evil.txt", "evil.txt"},
      {"a/../../b.txt", "a/b.txt"},
      {"/etc/passwd", "etc/passwd"},
      {"\\\\server\\share\\x.txt", "x.txt"},
      {"C:\\Windows\\win.ini", "Windows/win.ini"},
      {"C:evil.txt", "evil.txt"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"./a/./b", "a/b"},
      {"q?u*o\"t|e<s>:.txt", "q_u_o_t_e_s__.txt"},
      {"dots.../x..", "dots/x"},
      {"...", ""},
      {"../..", ""},
      {"", ""},
  };
  for (const auto& [name, reduced] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(reduce_member_name(name), reduced);
  }
}

TEST(ZipExtractorTest, HostileMembersLandInsideTheFolder) {
  test::TempDir dir;
  test::make_zip(dir / "evil.zip", {{"../outside.txt", "1"},
                                    {"/abs.txt", "2"},
                                    {"C:\\drive.txt", "3"},
                                    {"sub/../../up.txt", "4"},
                                    {"odd:name?.txt", "5"},
                                    {"folder/", ""},
                                    {"folder/in.txt", "6"},
                                    {"win\\", ""},
                                    {"win\\in.txt", "7"},
                                    {"in.txt", "new"}});
  test::write_file(dir / "out" / "target" / "in.txt", "old, longer than the new one");
  const auto archive = ZipArchive::open_for_reading(dir / "evil.zip");
  ASSERT_TRUE(archive);
  extract_zip(*archive, dir / "out" / "target");

  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "out"))
    found.insert(entry.path().lexically_relative(dir / "out").generic_string());
  EXPECT_EQ(found,
            (std::set<std::string>{"target", "target/outside.txt", "target/abs.txt",
                                   "target/drive.txt", "target/sub", "target/sub/up.txt",
                                   "target/odd_name_.txt", "target/folder", "target/folder/in.txt",
                                   "target/win", "target/win/in.txt", "target/in.txt"}));
  EXPECT_EQ(read_file(dir / "out" / "target" / "sub" / "up.txt"), "4");
  EXPECT_EQ(read_file(dir / "out" / "target" / "in.txt"), "new");
}

TEST(ZipExtractorTest, FileMemberWithoutAName) {
  test::TempDir dir;
  test::make_zip(dir / "bad.zip", {{"ok.txt", "1"}, {"../..", "x"}});
  const auto archive = ZipArchive::open_for_reading(dir / "bad.zip");
  ASSERT_TRUE(archive);
  EXPECT_THROW(extract_zip(*archive, dir / "out"), std::runtime_error);
}

TEST(ZipExtractorTest, WhatIsNotAnArchive) {
  test::TempDir dir;
  test::write_file(dir / "text", "just text");
  test::write_file(dir / "empty", "");
  EXPECT_FALSE(ZipArchive::open_for_reading(dir / "text"));
  EXPECT_FALSE(ZipArchive::open_for_reading(dir / "empty"));
  EXPECT_FALSE(ZipArchive::open_for_reading(dir / "missing"));
}

}  // namespace
}  // namespace hvk
