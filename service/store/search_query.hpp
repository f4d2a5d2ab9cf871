#pragma once

// How a catalog keyword reaches the database: the LIKE pattern that decides what matches, and
// the FTS5 phrase that lets SQLite's trigram index narrow the rows that pattern must look at.
// Neither ever carries SQL or FTS5 syntax from the keyword: both are bound as values, every
// % _ \ of the pattern is escaped, and the phrase is one quoted string.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hvk::service {

// Trigrams are three code points: a shorter keyword holds none, so the index cannot find it.
inline constexpr std::size_t TRIGRAM_LENGTH = 3;

// The LIKE pattern (ESCAPE '\') that finds `keyword` anywhere, ASCII letters lower-cased, its own
// % _ and \ taken literally.
std::string contains_pattern(std::string_view keyword);

// The FTS5 query that matches the rows holding `keyword` as one phrase (in any case), or nothing
// when the index cannot serve it: fewer than three code points, invalid UTF-8, or a NUL (which
// ends SQLite's LIKE pattern early, so only the scan agrees with it).
std::optional<std::string> trigram_phrase(std::string_view keyword);

}  // namespace hvk::service
