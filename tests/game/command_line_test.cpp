/*
 * Runs three text helpers over tables of input and expected output: escaping for the Windows
 * command shell, building a start line from a program path and its arguments, and splitting text
 * into words by shell quoting rules. The loops use EXPECT and print the input, so one wrong row is
 * named and the rows after it still run.
 */
#include "backend/game/command_line.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

TEST(CmdEscape, CaretsFirstThenEachSpecialCharacter) {
  // Order matters for "^&": carets first gives "^^&" and then "^^^&", while "&" first would end in
  // "^^^^&".
  const std::pair<std::string, std::string> cases[] = {
      {"-fullscreen", "-fullscreen"},
      {"a&b", "a^&b"},
      {"^&", "^^^&"},
      {"a|b<c>d", "a^|b^<c^>d"},
      {"\"x y\"", "^\"x y^\""},
      {"  %PATH% ! ", "  %PATH% ! "},
      {"", ""},
  };
  for (const auto& [raw, escaped] : cases)
    EXPECT_EQ(cmd_escape(raw), escaped) << raw;
}

TEST(StartCommandLine, ExecutableQuotedArgumentsEscapedTrailingBlanksDropped) {
  const std::string exe = R"(D:\Games\RW\RustedWarfare.exe)";
  // The empty quotes stand where start expects a window title; without them it would take the
  // quoted path as the title. Leading blanks are kept after the separating one, so two become
  // three.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"(cmd /c start "" "D:\Games\RW\RustedWarfare.exe")"},
      {"   ", R"(cmd /c start "" "D:\Games\RW\RustedWarfare.exe")"},
      {"-a & b  \r\n", R"(cmd /c start "" "D:\Games\RW\RustedWarfare.exe" -a ^& b)"},
      {"  -x  -y", R"(cmd /c start "" "D:\Games\RW\RustedWarfare.exe"   -x  -y)"},
  };
  for (const auto& [args, line] : cases)
    EXPECT_EQ(start_command_line(exe, args), line) << args;
}

TEST(ShellWords, SplitLikeAShellWithoutExpansion) {
  using Words = std::vector<std::string>;
  // Outside quotes a backslash is dropped and the next character kept, so an unquoted Windows path
  // loses its separators. Inside double quotes it stays before "n" but not before a quote or "$".
  const std::pair<std::string, Words> cases[] = {
      {"", {}},
      {"  \t\n ", {}},
      {"-a  -b\t-c\n-d", {"-a", "-b", "-c", "-d"}},
      {R"(-name "My Game" 'single $x' plain)", {"-name", "My Game", "single $x", "plain"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("" '')", {"", ""}},
      {R"(\"quoted\" a\ b)", {"\"quoted\"", "a b"}},
      {R"("say \"hi\" \$HOME \n")", {R"(say "hi" $HOME \n)"}},
      {"$HOME ~ *.txt `id` ; | & > x", {"$HOME", "~", "*.txt", "`id`", ";", "|", "&", ">", "x"}},
      {"ab\\\ncd", {"abcd"}},
      {R"(C:\Games\RW)", {"C:GamesRW"}},
      {R"('C:\Games\RW')", {R"(C:\Games\RW)"}},
      {R"("open ended)", {"open ended"}},
      {R"('open ended)", {"open ended"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const auto& [text, words] : cases)
    EXPECT_EQ(split_shell_words(text), words) << text;
}

}  // namespace
}  // namespace hvk
