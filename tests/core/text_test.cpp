/*
 * Checks helpers for trimming, UTF-8 decoding, quoting for the log, line endings and paths, and
 * the joining of arguments into one Windows command line. The UTF-8 cases keep a stray byte apart
 * from a U+FFFD that was really written.
 */
#include "backend/core/text.hpp"

#include <gtest/gtest.h>

#include "backend/core/path_text.hpp"
#include "backend/core/windows_command_line.hpp"

namespace hvk {
namespace {

TEST(Text, TrimEndKeepsTheStart) {
  EXPECT_EQ(trim_end("  a b \u3000\r\n"), "  a b");
  EXPECT_EQ(trim_end(" \t"), "");
}

TEST(Text, DecodingTellsStrayBytesFromAWrittenReplacementCharacter) {
  struct Case {
    const char* text;
    std::optional<char32_t> code_point;
    // How far the position must move. A broken sequence moves it by one byte, whatever its first
    // byte promises, so decoding resumes at the very next byte.
    std::size_t length;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xc3\xa9", U'\u00e9', 2},
      {"\xe4\xb8\xad", U'\u4e2d', 3},
      {"\xf0\x9f\x98\x80", U'\U0001F600', 4},
      {"\xef\xbf\xbd", U'\uFFFD', 3},  // written, not stray
      {"\xff", std::nullopt, 1},
      {"\xc3", std::nullopt, 1},  // cut short
      {"\xe4\xb8"
       "a",
       std::nullopt, 1},                      // a continuation missing
      {"\xc0\x80", std::nullopt, 1},          // overlong
      {"\xed\xa0\x80", std::nullopt, 1},      // a surrogate half
      {"\xf4\x90\x80\x80", std::nullopt, 1},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t pos = 0;
    EXPECT_EQ(decode_code_point(c.text, pos), c.code_point);
    EXPECT_EQ(pos, c.length);
    pos = 0;
    // This form gives U+FFFD for a stray byte too, so a caller that must know the difference needs
    // decode_code_point.
    EXPECT_EQ(next_code_point(c.text, pos), c.code_point.value_or(U'\uFFFD'));
  }
  EXPECT_TRUE(is_valid_utf8("a\xef\xbf\xbd"));
  EXPECT_FALSE(is_valid_utf8("a\xe4\xb8"));
}

TEST(Text, StrayBytesAreDropped) {
  // Both bytes of the cut sequence go, while the whole character and the written U+FFFD stay.
  EXPECT_EQ(drop_invalid_utf8("a\xff b\xe4\xb8 \xe4\xb8\xad \xef\xbf\xbd"), "a b 中 \xef\xbf\xbd");
}

TEST(Text, QuotedReprLooksLikeTheLogExpects) {
  // Single quotes are the rule. Text with a single quote in it gets double ones, and text with
  // both kinds keeps single ones and escapes them inside.
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"-x 1", "'-x 1'"},
      {"it's", "\"it's\""},
      {"'\"", R"('\'"')"},
      {"a\\b\n\t\x01", R"('a\\b\n\t\x01')"},
      {"中文", "'中文'"},
      {"\xff", R"('\xff')"},
      {"\xef\xbf\xbd", "'\xef\xbf\xbd'"},
  };
  for (const auto& [text, repr] : cases)
    EXPECT_EQ(quoted_repr(text), repr) << text;
}

TEST(Text, LineBreaksBecomeCrLfOnce) {
  EXPECT_EQ(with_crlf("a\nb\r\nc\n\n"), "a\r\nb\r\nc\r\n\r\n");
  // The second \r already belongs to the \n, so nothing is added.
  EXPECT_EQ(with_crlf("\r\r\n"), "\r\r\n");
}

TEST(Text, PathsRoundTripAsUtf8) {
  EXPECT_EQ(path_text(text_path("游戏/Rusted Warfare")), "游戏/Rusted Warfare");
}

TEST(WindowsCommandLine, ArgumentsSurviveTheRuntimeSplitting) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"taskkill", "/F", "/IM", "Rusted Warfare.exe"}, R"(taskkill /F /IM "Rusted Warfare.exe")"},
      {{"a", ""}, R"(a "")"},
      {{R"(say "hi")"}, R"("say \"hi\"")"},
      {{R"(C:\dir\)"}, R"(C:\dir\)"},
      {{R"(C:\my dir\)"}, R"("C:\my dir\\")"},
      {{R"(a\\"b)"}, R"(a\\\\\"b)"},
  };
  for (const auto& [arguments, line] : cases)
    EXPECT_EQ(windows_command_line(arguments), line);
}

}  // namespace
}  // namespace hvk
