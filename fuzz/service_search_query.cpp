// The catalog keyword a page sends becomes a LIKE pattern and an FTS5 phrase. Whatever the
// keyword: the pattern escapes every % _ \ and reads back as the keyword, and the phrase is one
// quoted FTS5 string that reads back as the keyword, given exactly when the trigram index can
// serve it; SQLite itself accepts both and finds the keyword with them. Nothing throws.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "backend/core/text.hpp"
#include "fuzz/support/fuzz_support.hpp"
#include "service/store/search_query.hpp"

namespace {

using hvk::fuzz::require;

// The pattern without its % at both ends and its escapes; every wildcard inside must be escaped.
std::string literal_of_pattern(const std::string& pattern, std::string_view keyword) {
  require(pattern.size() >= 2 && pattern.front() == '%' && pattern.back() == '%',
          "the pattern is %...%", keyword);
  std::string literal;
  for (std::size_t i = 1; i + 1 < pattern.size(); ++i) {
    const char c = pattern[i];
    require(c != '%' && c != '_', "no % or _ of the keyword stays a wildcard", keyword);
    if (c == '\\') {
      ++i;
      require(i + 1 < pattern.size(), "an escape never eats the closing %", keyword);
      const char escaped = pattern[i];
      require(escaped == '%' || escaped == '_' || escaped == '\\', "only % _ \\ are escaped",
              keyword);
      literal += escaped;
    } else {
      literal += c;
    }
  }
  return literal;
}

// The phrase without its quotes, its doubled quotes single again; a lone quote inside would end
// the string and let the rest through as FTS5 syntax.
std::string literal_of_phrase(const std::string& phrase, std::string_view keyword) {
  require(phrase.size() >= 2 && phrase.front() == '"' && phrase.back() == '"',
          "the phrase is one quoted string", keyword);
  std::string literal;
  for (std::size_t i = 1; i + 1 < phrase.size(); ++i) {
    if (phrase[i] == '"') {
      require(i + 2 < phrase.size() && phrase[i + 1] == '"', "quotes inside come in pairs",
              keyword);
      ++i;
    }
    literal += phrase[i];
  }
  return literal;
}

// One in-memory database for the whole run: a trigram index of one row at a time.
class Sqlite {
 public:
  Sqlite() {
    require(sqlite3_open(":memory:", &db_) == SQLITE_OK, "an in-memory database opens");
    exec("CREATE VIRTUAL TABLE t USING fts5 (text, tokenize = 'trigram')");
  }
  ~Sqlite() { sqlite3_close(db_); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  // The sum of the first column of what `sql` gives with `a` and `b` bound as $1 and $2 (0 for a
  // statement without rows); nothing on an error.
  std::optional<int> count(const char* sql, std::string_view a, std::string_view b = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
    sqlite3_bind_text64(stmt, 1, a.data(), a.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    sqlite3_bind_text64(stmt, 2, b.data(), b.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    int rows = 0;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
      rows += sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return std::nullopt;
    return rows;
  }
  void exec(const char* sql) {
    require(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, "setup SQL runs", sql);
  }

 private:
  sqlite3* db_ = nullptr;
};

void check(std::string_view keyword) {
  const std::string pattern = hvk::service::contains_pattern(keyword);
  require(literal_of_pattern(pattern, keyword) == hvk::ascii_lower(keyword),
          "the pattern reads back as the keyword, ASCII lower-cased", keyword);

  const std::optional<std::string> phrase = hvk::service::trigram_phrase(keyword);
  const bool servable = keyword.find('\0') == std::string_view::npos &&
                        hvk::is_valid_utf8(keyword) &&
                        hvk::code_point_count(keyword) >= hvk::service::TRIGRAM_LENGTH;
  require(phrase.has_value() == servable,
          "a phrase exactly for valid text of three or more code points without NUL", keyword);
  if (phrase)
    require(literal_of_phrase(*phrase, keyword) == keyword, "the phrase reads back as the keyword",
            keyword);

  // SQLite stops a LIKE pattern at a NUL, and both are only ever built from valid text.
  if (keyword.find('\0') != std::string_view::npos || !hvk::is_valid_utf8(keyword)) return;
  static Sqlite sqlite;
  const std::string text = "Ab" + std::string(keyword) + "c";
  require(sqlite.count("SELECT $1 LIKE $2 ESCAPE '\\'", text, pattern) == 1,
          "the pattern finds the keyword inside other text", keyword);
  if (!phrase) return;
  sqlite.exec("DELETE FROM t");
  require(sqlite.count("INSERT INTO t (text) VALUES ($1)", text).has_value(),
          "the text goes into the index", keyword);
  require(sqlite.count("SELECT 1 FROM t WHERE t MATCH $1", *phrase) == 1,
          "the phrase is valid FTS5 and finds the keyword inside other text", keyword);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view keyword = hvk::fuzz::bytes_text(data, size);
  try {
    check(keyword);
  } catch (const std::exception& e) {
    hvk::fuzz::fail("building the search never throws", e.what());
  }
  return 0;
}
