#pragma once

// The loose readings of JSON values that every area shares, and the two written forms.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace hvk {

// Member order is part of every file format and payload, so ordered_json is used throughout.
using json = nlohmann::ordered_json;

// False for absent (null), false, 0, 0.0, "", [] and {}; true otherwise.
bool truthy(const json& value);

// A whole number from a JSON number (cut toward zero), a boolean (1/0) or a text holding a decimal
// whole number with an optional sign and blanks around it. Nothing for everything else.
std::optional<std::int64_t> whole_number(const json& value);

// The value as text: a string as it is, numbers in decimal, null as `if_null`.
std::string as_text(const json& value, std::string_view if_null = "");

// The member `key` of `object` when `object` is an object holding it, else null.
json member(const json& object, std::string_view key);

// Indented by 2, non-ASCII written as it is: the form of every JSON file.
std::string dump_file(const json& value);

// One line with ", " and ": " separators; non-ASCII as is unless `ascii_only`.
std::string dump_line(const json& value, bool ascii_only = false);

}  // namespace hvk
