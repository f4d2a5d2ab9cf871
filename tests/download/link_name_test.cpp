/*
 * Table checks for two string functions that derive a file name from download links and a type
 * from a file name. Neither needs a server or any files.
 */
#include "backend/download/link_name.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

struct NameCase {
  const char* final_url;
  const char* url;
  // Empty when neither link yields a usable name.
  const char* name;
};

TEST(LinkNameTest, PicksTheFileNameOfTheFinalThenTheInitialLink) {
  // Query and fragment are cut off while percent escapes stay as they are. Backslashes separate
  // like slashes, outer spaces are trimmed, and a last segment without an extension, such as
  // 12345, gives nothing.
  const NameCase cases[] = {
      {"https://h.example/files/Tank%20Pack.rwmod?token=1#top", "", "Tank%20Pack.rwmod"},
      {"", "https://h.example/a/b/map.tmx", "map.tmx"},
      // A script gives nothing; the initial link is tried next.
      {"https://h.example/download.php?id=3", "https://h.example/x/pack.rwmod", "pack.rwmod"},
      {"https://h.example/get.ASPX", "https://h.example/run.action", ""},
      {"https://h.example/dl/12345", "", ""},
      {"https://h.example/dl/.hidden", "", ""},
      {"https://h.example/dl/a.rwmod/", "", "a.rwmod"},
      {"https://h.example\\dir\\ b.tmx ", "", "b.tmx"},
      // An address without a path names its host.
      {"https://h.example", "", "h.example"},
      {"  ", "", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.final_url);
    EXPECT_EQ(pick_original_name(c.final_url, c.url), c.name);
  }
}

// The dot stays in the result, but a trailing dot with nothing after it counts as no type.
TEST(LinkNameTest, FileTypeIsTheLastExtensionLowerCased) {
  EXPECT_EQ(file_type_of("Pack.RWMOD"), ".rwmod");
  EXPECT_EQ(file_type_of("a.b.tmx"), ".tmx");
  EXPECT_EQ(file_type_of("pack."), "");
  EXPECT_EQ(file_type_of("pack"), "");
}

}  // namespace
}  // namespace hvk
