/*
 * Checks that generated tokens are long lower-case hexadecimal text that differs between calls,
 * and that a token matches nothing but its exact text.
 */
#include "host/access_token.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

TEST(AccessToken, GeneratedTokensAreLongAndFresh) {
  const AccessToken a = AccessToken::generate();
  const AccessToken b = AccessToken::generate();
  // At least 128 bits as hexadecimal text.
  EXPECT_GE(a.reveal().size(), 32u);
  EXPECT_EQ(a.reveal().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.reveal(), b.reveal());
}

TEST(AccessToken, MatchesOnlyTheWholeToken) {
  const AccessToken token("abc123");
  EXPECT_TRUE(token.matches("abc123"));
  // In turn: empty, one character short, one too many, a different last character, and different
  // case.
  for (const char* other : {"", "abc12", "abc1234", "abc124", "ABC123"})
    EXPECT_FALSE(token.matches(other)) << other;
  EXPECT_THROW(AccessToken(""), std::invalid_argument);
}

}  // namespace
}  // namespace hvk
