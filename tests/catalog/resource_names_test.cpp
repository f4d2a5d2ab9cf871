/*
 * Checks two text functions over tables of titles: one turns a title into a folder name, the other
 * pulls a version out of it. Each row is an input with its exact result.
 */
#include "backend/catalog/resource_names.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

TEST(ResourceNames, FolderNames) {
  // A run of forbidden characters gives one underscore, so a//b becomes a_b, but an underscore
  // already in the title is kept beside it: a_/b becomes a__b.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b:c", "a_b_c"},
      {"a//b", "a_b"},
      {"Tank: Pack", "Tank_ Pack"},
      {"  x \t\u3000 y  ", "x y"},
      {"???", "_"},
      {"   ", "untitled"},
      {"", "untitled"},
      {"a_/b", "a__b"},
      {"坦克\u3000大战", "坦克 大战"},
      // Control characters are dropped wherever they stand; those that are white space count as
      // blanks.
      {std::string("a\0b", 3), "ab"},
      {std::string("\0\0", 2), "untitled"},
      {"a\x01\x1b[31mb\x7f", "a[31mb"},
      {"x\u0085\u009by", "x y"},
      {"\x07 Tank \x08", "Tank"},
      {"a\nb\rc", "a b c"},
  };
  for (const auto& [title, folder] : cases)
    EXPECT_EQ(sanitize_folder_name(title), folder) << title;
}

TEST(ResourceNames, FolderNamesKeepSixtyCodePoints) {
  std::string seventy;
  for (int i = 0; i < 70; ++i)
    seventy += "坦";
  std::string sixty;
  for (int i = 0; i < 60; ++i)
    sixty += "坦";
  EXPECT_EQ(sanitize_folder_name(seventy), sixty);
  // No trim follows the cut: 59 letters, a blank and b make 61, and the sixtieth, the blank,
  // stays.
  EXPECT_EQ(sanitize_folder_name(std::string(59, 'a') + " b"), std::string(59, 'a') + " ");
}

TEST(ResourceNames, Versions) {
  // A number needs a dot to count, so v2 gives nothing. The first match wins.
  const std::pair<std::string, std::string> cases[] = {
      {"Mod v1.2.3 final", "v1.2.3"},
      {"Mod V2.0", "V2.0"},
      {"地图 2.1 版", "2.1 版"},
      {"Pack 1.0 and v2.0", "1.0"},
      {"v2", ""},
      {"Mod 3", ""},
      {"", ""},
      {"坦克1.5版", "1.5版"},
      {"x ١.٢", "١.٢"},
  };
  for (const auto& [title, version] : cases)
    EXPECT_EQ(extract_version(title), version) << title;
}

}  // namespace
}  // namespace hvk
