/*
 * Parses JSON behind a depth check, reads values loosely and writes them as text. The raw text is
 * scanned for nesting before the library sees it, which also bounds the recursion of write_line
 * for parsed values. The loose readers answer a value of the wrong type with an empty or absent
 * result instead of throwing. as_text hands numbers and containers to dump_line, which walks the
 * value through write_line and append_json_string.
 */
#include "backend/core/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "backend/core/text.hpp"

namespace hvk {

// Counts open brackets in one pass without recursion or allocation, so hostile depth costs no
// stack. Bracket kinds are not paired; that is left to the parser. With a limit of 2, "[[1],[2]]"
// passes and "[[[" stops at its third bracket.
bool nesting_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // A backslash covers exactly one following character, so an escaped quote does not end the
      // string and an escaped backslash does not hide the quote after it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // Stray closers leave the depth at 0. Without the test the unsigned count would wrap, and
        // "]][" would count as too deep.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

json parse_json(std::string_view text) {
  if (!nesting_within(text))
    throw json::parse_error::create(
        101, 0, "JSON nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels", nullptr);
  return json::parse(text);
}

json parse_json_or_discarded(std::string_view text) {
  // Excess depth looks the same as invalid text to the caller, so one is_discarded() test covers
  // both.
  if (!nesting_within(text)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, false);
}

bool truthy(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return false;
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float:
      return value.get<double>() != 0.0;
    case json::value_t::string:
      // Only emptiness counts, not what the text says: "0" and "false" are true, as is the array
      // [0].
      return !value.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
    case json::value_t::binary:
      return !value.empty();
  }
  return false;
}

std::optional<std::int64_t> whole_number(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case json::value_t::number_integer:
      return value.get<std::int64_t>();
    case json::value_t::number_unsigned: {
      const auto n = value.get<std::uint64_t>();
      // A larger value would turn negative in the cast.
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
      return static_cast<std::int64_t>(n);
    }
    case json::value_t::number_float: {
      // Cutting comes before the range test: 3.9 gives 3 and -3.9 gives -3. NaN and infinity are
      // refused because converting them to an integer is undefined. The lower bound itself is
      // allowed, since -2^63 fits.
      const double d = std::trunc(value.get<double>());
      // 2^63 is exactly representable; anything at or beyond it does not fit.
      if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return {};
      return static_cast<std::int64_t>(d);
    }
    case json::value_t::string: {
      std::string_view text = trim(value.get_ref<const std::string&>());
      // from_chars reads "-" but not "+", so the plus is removed by hand. A minus after it is
      // refused, or "+-5" would be read as -5.
      if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return {};
      }
      if (text.empty()) return {};
      std::int64_t n = 0;
      const auto* end = text.data() + text.size();
      const auto [ptr, ec] = std::from_chars(text.data(), end, n);
      // The whole text must be used up, which refuses "12px" and "7.5"; the error code catches
      // numbers beyond 64 bits.
      if (ec != std::errc() || ptr != end) return {};
      return n;
    }
    default:
      return {};
  }
}

std::string as_text(const json& value, std::string_view if_null) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return std::string(if_null);
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean:
      // Capitalised only for a boolean standing alone; inside an array or object dump_line writes
      // "true" or "false".
      return value.get<bool>() ? "True" : "False";
    default:
      return dump_line(value);
  }
}

std::string string_or_empty(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::vector<std::string> texts_of(const json& list) {
  std::vector<std::string> texts;
  if (!list.is_array()) return texts;
  texts.reserve(list.size());
  // Each item keeps its place: [1, "a", null] gives "1", "a" and "". strings_of gives only "a" for
  // the same list, so its positions need not match the array's.
  for (const json& item : list)
    texts.push_back(as_text(item));
  return texts;
}

std::vector<std::string> strings_of(const json& list) {
  std::vector<std::string> strings;
  if (!list.is_array()) return strings;
  for (const json& item : list) {
    if (item.is_string()) strings.push_back(item.get<std::string>());
  }
  return strings;
}

// Returns a copy, so changing it does not touch `object`. A missing key and a key holding null
// look alike.
json member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? json() : *it;
}

std::string dump_file(const json& value) {
  // Invalid UTF-8 is written as the replacement character; the library's default would throw.
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

namespace {

// Whether the library would write `text` between its quotes byte for byte: nothing to escape and
// valid UTF-8 (plain ASCII only when `ascii_only`). Most texts are, and copying them is far cheaper
// than a serializer per value.
bool writes_verbatim(std::string_view text, bool ascii_only) {
  bool ascii = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // In ASCII mode DEL (0x7F) is refused too, because the library escapes it there.
    if (byte < 0x20 || c == '"' || c == '\\' || (ascii_only && byte >= 0x7F)) return false;
    ascii = ascii && byte < 0x80;
  }
  return ascii || is_valid_utf8(text);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text, bool ascii_only) {
  if (writes_verbatim(text, ascii_only)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    // The slow path escapes what needs it and replaces invalid UTF-8. Object keys take this route
    // as well as values.
    out += json(text).dump(-1, ' ', ascii_only, json::error_handler_t::replace);
  }
}

namespace {

template <typename Number>
void write_integer(std::string& out, Number n) {
  // The longest 64-bit number, -9223372036854775808, has 20 characters, so to_chars cannot run out
  // of room and its error code needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// Appends to one shared string and calls itself once per level. An object with "a" as 1 and "b" as
// [2,3] becomes {"a": 1, "b": [2, 3]}, members in insertion order.
void write_line(std::string& out, const json& value, bool ascii_only) {
  switch (value.type()) {
    case json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.get_ref<const json::object_t&>()) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, key, ascii_only);
        out += ": ";
        write_line(out, item, ascii_only);
      }
      out += '}';
      break;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.get_ref<const json::array_t&>()) {
        if (!first) out += ", ";
        first = false;
        write_line(out, item, ascii_only);
      }
      out += ']';
      break;
    }
    case json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>(), ascii_only);
      break;
    case json::value_t::number_integer:
      write_integer(out, value.get<json::number_integer_t>());
      break;
    case json::value_t::number_unsigned:
      write_integer(out, value.get<json::number_unsigned_t>());
      break;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case json::value_t::null:
      out += "null";
      break;
    default:  // floating point and the rare rest: the library's own form
      // The library keeps 1.0 as "1.0" and writes NaN and infinity as null.
      out += value.dump(-1, ' ', ascii_only, json::error_handler_t::replace);
  }
}

}  // namespace

std::string dump_line(const json& value, bool ascii_only) {
  std::string out;
  out.reserve(256);
  write_line(out, value, ascii_only);
  return out;
}

}  // namespace hvk
