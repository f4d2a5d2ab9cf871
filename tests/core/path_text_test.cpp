/*
 * Checks that a name loses the dots and blanks at its end, in any mix, and becomes empty if it has
 * nothing else. Those at the start stay when a usable name follows, as in ..a.
 */
#include "backend/core/path_text.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

TEST(PathText, NameComponentsReduceAsWindowsResolvesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"name", "name"},
      {"a.txt", "a.txt"},
      {"a.", "a"},
      {"a ", "a"},
      {"a. . ", "a"},
      {" lead", " lead"},
      {"a b", "a b"},
      {"..a", "..a"},
      {".hidden", ".hidden"},
      // Nothing usable: these would name the folder itself or its parent.
      {"", ""},
      {".", ""},
      {"..", ""},
      {".. ", ""},
      {" ..", ""},
      {". .", ""},
      {"   ", ""},
      {"...", ""},
  };
  for (const auto& [name, reduced] : cases)
    EXPECT_EQ(reduce_name_component(name), reduced) << '"' << name << '"';
}

}  // namespace
}  // namespace hvk
