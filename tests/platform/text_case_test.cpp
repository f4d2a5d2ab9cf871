/*
 * Checks that lowercasing covers accented Latin, Cyrillic, Greek and full-width letters and leaves
 * characters without case alone.
 */
#include "backend/platform/text_case.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

TEST(LowerCase, LettersOfEveryScriptAndStrayBytesKept) {
  EXPECT_EQ(platform::lower_case("Rusted WARFARE"), "rusted warfare");
  EXPECT_EQ(platform::lower_case("ÀÉÎ Документы ΑΒΓ"), "àéî документы αβγ");
  EXPECT_EQ(platform::lower_case("文档/Ｓaves"), "文档/ｓaves");
  // The byte 0xFF never occurs in valid UTF-8; it must survive while the letters around it are
  // still lowered.
  EXPECT_EQ(platform::lower_case("A\xffZ"), "a\xffz");
}

}  // namespace
}  // namespace hvk
