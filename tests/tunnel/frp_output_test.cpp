/*
 * Checks what becomes of frpc's output, from single lines up to the whole tail. clean_output_line
 * and is_warning_line are tried alone on tables of lines. Then one FrpOutputTail is fed 51 lines,
 * and both its memory and the captured log are compared, since a line dropped from the first must
 * remain in the second.
 */
#include "backend/tunnel/frp_output.hpp"

#include <gtest/gtest.h>

#include "tests/support/log_capture.hpp"

namespace hvk {
namespace {

TEST(FrpOutput, LinesAreDecodedAndCutAtTheirEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"ends in blanks \t \r\n", "ends in blanks"},
      {"  leading kept", "  leading kept"},
      {"ideographic space\xE3\x80\x80", "ideographic space"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
      {"\r\n", ""},
      {"", ""},
  };
  for (const auto& [raw, shown] : cases)
    EXPECT_EQ(clean_output_line(raw), shown) << raw;
}

TEST(FrpOutput, WarningLinesByMarkerOrFailInAnyCase) {
  // The bracketed markers count only in capitals, while "fail" counts in any case and inside a
  // word: "unfailing effort" warns, "[warn] lower case" does not.
  const std::pair<std::string, bool> cases[] = {
      {"[W] [WARN] retry", true},  {"[E] [ERR] broken", true}, {"login FAILED", true},
      {"unfailing effort", true},  {"Failure", true},          {"[warn] lower case", false},
      {"[err] lower case", false}, {"fa il split", false},     {"connected", false},
  };
  for (const auto& [line, warning] : cases)
    EXPECT_EQ(is_warning_line(line), warning) << line;
}

TEST(FrpOutput, KeepsTheLastFiftyLinesAndLogsEachAtItsLevel) {
  test::LogCapture logs;
  FrpOutputTail tail(get_logger("backend.frp"));
  tail.take_line("[I] [WARN] first\r\n");
  tail.take_line("[warn] second");
  // Two lines are in already, so this makes 51, one over MAX_LINES: just the oldest is dropped and
  // "[warn] second" becomes the front.
  for (int i = 3; i <= 51; ++i)
    tail.take_line("line " + std::to_string(i) + "\n");

  const std::vector<std::string> lines = tail.lines();
  ASSERT_EQ(lines.size(), FrpOutputTail::MAX_LINES);
  EXPECT_EQ(lines.front(), "[warn] second");
  EXPECT_EQ(lines.back(), "line 51");
  EXPECT_TRUE(logs.contains("[WARNING] backend.frp: frpc: [I] [WARN] first\n"));
  EXPECT_TRUE(logs.contains("[DEBUG] backend.frp: frpc: [warn] second\n"));
  EXPECT_TRUE(logs.contains("[DEBUG] backend.frp: frpc: line 51\n"));

  tail.clear();
  EXPECT_TRUE(tail.lines().empty());
}

}  // namespace
}  // namespace hvk
