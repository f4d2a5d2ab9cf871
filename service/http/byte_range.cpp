/*
 * Turns a Range header and a file size into the span of bytes to send, and writes the matching
 * Content-Range values. choose_range peels the header from outside in: the unit, the single list
 * member, then the numbers on both sides of the dash. A step that cannot read its part falls back
 * to the whole file, while a readable range that misses the file is unsatisfiable.
 */
#include "service/http/byte_range.hpp"

#include <limits>
#include <optional>

namespace hvk::service {
namespace {

constexpr std::uint64_t SATURATED = std::numeric_limits<std::uint64_t>::max();

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  return text;
}

bool is_bytes_unit(std::string_view unit) {
  constexpr std::string_view BYTES = "bytes";
  if (unit.size() != BYTES.size()) return false;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    const char c = unit[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != BYTES[i]) return false;
  }
  return true;
}

// Digits as a number; a number past 64 bits stays at the largest, which no file reaches.
std::optional<std::uint64_t> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test runs before multiplying, so nothing wraps. With 1844674407370955161 read so far, a
    // 5 gives exactly the 64-bit maximum and a 6 saturates; once saturated, the value stays there.
    value = value > (SATURATED - digit) / 10 ? SATURATED : value * 10 + digit;
  }
  return value;
}

// The one non-empty member of a comma-separated list (blanks around members and empty members
// are allowed there); nothing when there is none or more than one.
std::optional<std::string_view> single_member(std::string_view list) {
  std::optional<std::string_view> found;
  while (true) {
    const std::size_t comma = list.find(',');
    // Without a comma the position is npos, and substr then takes the rest of the list.
    const std::string_view member = trim_blanks(list.substr(0, comma));
    if (!member.empty()) {
      if (found) return std::nullopt;
      found = member;
    }
    if (comma == std::string_view::npos) return found;
    list.remove_prefix(comma + 1);
  }
}

RangeChoice whole(std::uint64_t size) {
  return {RangeChoice::Kind::WHOLE, {0, size}};
}

RangeChoice unsatisfiable() {
  return {RangeChoice::Kind::UNSATISFIABLE, {0, 0}};
}

// Both ends are inclusive, hence the + 1: bytes 0 to 499 are 500 long. Callers ensure first <=
// last.
RangeChoice part(std::uint64_t first, std::uint64_t last) {
  return {RangeChoice::Kind::PART, {first, last - first + 1}};
}

}  // namespace

// For a file of 1000 bytes, "bytes=-200" gives first 800 and length 200, "bytes=900-2000" is cut
// to 900-999, "bytes=1000-" is unsatisfiable and "bytes=5-2" gives the whole file.
RangeChoice choose_range(std::string_view header, std::uint64_t size) {
  header = trim_blanks(header);
  const std::size_t equals = header.find('=');
  if (equals == std::string_view::npos || !is_bytes_unit(header.substr(0, equals)))
    return whole(size);
  const auto member = single_member(header.substr(equals + 1));
  if (!member) return whole(size);
  const std::size_t dash = member->find('-');
  if (dash == std::string_view::npos) return whole(size);
  const std::string_view before = member->substr(0, dash);
  const std::string_view after = member->substr(dash + 1);

  if (before.empty()) {
    // The last n bytes, all of them when the file is shorter.
    const auto suffix = digits(after);
    if (!suffix) return whole(size);
    // An empty file has to leave here, since size - 1 below would wrap around.
    if (*suffix == 0 || size == 0) return unsatisfiable();
    return part(*suffix >= size ? 0 : size - *suffix, size - 1);
  }
  const auto first = digits(before);
  if (!first) return whole(size);
  // An open end such as "500-" keeps this value and is cut to the last byte at the end, like any
  // end past the file.
  std::uint64_t last = SATURATED;
  if (!after.empty()) {
    const auto given = digits(after);
    if (!given || *given < *first) return whole(size);
    last = *given;
  }
  if (*first >= size) return unsatisfiable();
  return part(*first, last >= size ? size - 1 : last);
}

// The span must hold at least one byte for the last position to make sense: first 800 and length
// 200 of 1000 give "bytes 800-999/1000".
std::string content_range(const ByteSpan& span, std::uint64_t size) {
  return "bytes " + std::to_string(span.first) + "-" +
         std::to_string(span.first + span.length - 1) + "/" + std::to_string(size);
}

std::string unsatisfied_range(std::uint64_t size) {
  return "bytes */" + std::to_string(size);
}

}  // namespace hvk::service
