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

TEST(Text, StrayBytesAreDropped) {
  EXPECT_EQ(drop_invalid_utf8("a\xff b\xe4\xb8 \xe4\xb8\xad \xef\xbf\xbd"), "a b 中 \xef\xbf\xbd");
}

TEST(Text, QuotedReprLooksLikeTheLogExpects) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"-x 1", "'-x 1'"},
      {"it's", "\"it's\""},
      {"'\"", R"('\'"')"},
      {"a\\b\n\t\x01", R"('a\\b\n\t\x01')"},
      {"中文", "'中文'"},
      {"\xff", R"('\xff')"},
  };
  for (const auto& [text, repr] : cases)
    EXPECT_EQ(quoted_repr(text), repr) << text;
}

TEST(Text, LineBreaksBecomeCrLfOnce) {
  EXPECT_EQ(with_crlf("a\nb\r\nc\n\n"), "a\r\nb\r\nc\r\n\r\n");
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
