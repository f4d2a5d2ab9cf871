#pragma once

// The loose readings of JSON values that every area shares, and the two written forms.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvk {

// Member order is part of every file format and payload, so ordered_json is used throughout.
using json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that any JSON input may have. Copying and destroying
// values recurses once per level, so deeper input could exhaust the stack; nothing Halvik reads or
// keeps needs more than a handful of levels.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// Whether the arrays and objects in `text` nest no deeper than `max_depth` (strings are skipped;
// the text need not be valid JSON).
bool nesting_within(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

// Every JSON input goes through here: the text is parsed only when it nests no deeper than
// MAX_JSON_DEPTH. Throws json::parse_error for deeper or invalid text, like json::parse.
json parse_json(std::string_view text);

// As parse_json, but a discarded value instead of a throw.
json parse_json_or_discarded(std::string_view text);

// False for absent (null), false, 0, 0.0, "", [] and {}; true otherwise.
bool truthy(const json& value);

// A whole number from a JSON number (cut toward zero), a boolean (1/0) or a text holding a decimal
// whole number with an optional sign and blanks around it. Nothing for everything else.
std::optional<std::int64_t> whole_number(const json& value);

// The value as text: a string as it is, numbers in decimal, null as `if_null`.
std::string as_text(const json& value, std::string_view if_null = "");

// The text of a string; empty for anything else.
std::string string_or_empty(const json& value);

// Each member of an array read with as_text; nothing for anything but an array.
std::vector<std::string> texts_of(const json& list);

// The string members of an array, the others skipped; nothing for anything but an array.
std::vector<std::string> strings_of(const json& list);

// The member `key` of `object` when `object` is an object holding it, else null.
json member(const json& object, std::string_view key);

// Indented by 2, non-ASCII written as it is: the form of every JSON file.
std::string dump_file(const json& value);

// One line with ", " and ": " separators; non-ASCII as is unless `ascii_only`.
std::string dump_line(const json& value, bool ascii_only = false);

// Appends `text` as one JSON string exactly as dump_line writes it: for answers written directly.
void append_json_string(std::string& out, std::string_view text, bool ascii_only = false);

}  // namespace hvk
