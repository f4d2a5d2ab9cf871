/*
 * Checks which log lines count as errors and how log text is cut into lines before that test.
 */
#include "backend/diagnose/log_errors.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

// A single word needs a non-word character or the line's end on both sides, so "crash_handler" and
// "crash1" do not match. The phrase "out of memory" also matches when more letters follow it.
TEST(LogErrorLines, WholeWordsAndPhrasesWithoutRegardToCase) {
  const std::pair<std::string, bool> cases[] = {
      {"Exception in thread main", true},
      {"CRASH!", true},
      {"fatal: cannot open", true},
      {"assert(x > 0)", true},
      {"Out Of Memory", true},
      {"ACCESS VIOLATION at 0x0", true},
      {"stack overflow", true},
      {"not enough memory", true},
      {"Missing File: units/a.ini", true},
      {"游戏 crash 了", true},
      {"游戏crash了", false},  // letters of any script are word characters
      {"NullPointerException", false},
      {"crashes", false},
      {"crash_handler", false},
      {"crash1", false},
      {"écrash", false},
      {"crashé", false},
      {"out of memoryless", true},
      {"everything is fine", false},
      {"", false},
  };
  for (const auto& [line, expected] : cases)
    EXPECT_EQ(is_log_error_line(line), expected) << line;
}

TEST(LogErrorLines, StrayBytesDoNotHideAnError) {
  EXPECT_TRUE(is_log_error_line("\xff\xfe fatal \xc3"));
}

// "\r\n" is one break, while "\n\n" leaves an empty line between. Empty text has no lines at all,
// not one empty line.
TEST(LogErrorLines, LinesEndAtAnyLineBreak) {
  EXPECT_EQ(split_log_lines("a\r\nb\rc\n\nd"),
            (std::vector<std::string_view>{"a", "b", "c", "", "d"}));
  EXPECT_TRUE(split_log_lines("").empty());
}

}  // namespace
}  // namespace hvk
