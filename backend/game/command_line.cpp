/*
 * Prepares argument text in two independent ways. One builds a single line for the Windows command
 * interpreter, escaping the arguments but quoting the executable's path; the other scans the text
 * once and cuts it into separate words, following POSIX quoting without expanding anything.
 */
#include "backend/game/command_line.hpp"

#include <optional>

#include "backend/core/text.hpp"

namespace hvk {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so replacing "^" with "^^" ends instead of matching
  // its own output.
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string cmd_escape(std::string_view raw) {
  std::string text(raw);
  // The caret goes first so the carets added below are not doubled again.
  replace_all(text, "^", "^^");
  replace_all(text, "&", "^&");
  replace_all(text, "|", "^|");
  replace_all(text, "<", "^<");
  replace_all(text, ">", "^>");
  replace_all(text, "\"", "^\"");
  return text;
}

std::string start_command_line(std::string_view exe, std::string_view raw_args) {
  // `start` takes a first quoted argument as the window title, so the empty pair keeps the quoted
  // path from being read as one.
  std::string line = "cmd /c start \"\" \"";
  line += exe;
  line += "\" ";
  if (!raw_args.empty()) line += cmd_escape(raw_args);
  return std::string(trim_end(line));
}

std::vector<std::string> split_shell_words(std::string_view text) {
  std::vector<std::string> words;
  std::optional<std::string> word;  // empty quotes still make a word
  std::size_t i = 0;
  // Yields a null character past the end, so looking one ahead needs no bounds check.
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  while (i < text.size()) {
    const char c = text[i];
    if (is_blank(c)) {
      if (word) words.push_back(std::move(*word));
      word.reset();
      ++i;
    } else if (c == '\'') {
      if (!word) word.emplace();
      const std::size_t close = text.find('\'', i + 1);
      const std::size_t end = close == std::string_view::npos ? text.size() : close;
      word->append(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '"') {
      if (!word) word.emplace();
      ++i;
      while (i < text.size() && text[i] != '"') {
        const char next = at(i + 1);
        if (text[i] == '\\' && next == '\n') {
          i += 2;
        } else if (text[i] == '\\' && (next == '$' || next == '`' || next == '"' || next == '\\')) {
          *word += next;
          i += 2;
        } else {
          *word += text[i++];
        }
      }
      // Skips the closing quote, or steps past the end when the quote was left open.
      ++i;
    } else if (c == '\\') {
      // Leaves `word` untouched, so a continuation neither starts nor ends a word.
      if (at(i + 1) == '\n') {
        i += 2;  // a line continuation
        continue;
      }
      if (!word) word.emplace();
      *word += i + 1 < text.size() ? text[i + 1] : '\\';
      i += 2;
    } else {
      if (!word) word.emplace();
      *word += c;
      ++i;
    }
  }
  if (word) words.push_back(std::move(*word));
  return words;
}

}  // namespace hvk
