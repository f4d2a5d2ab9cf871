#pragma once

// What a settings change from the page may bring: the settings are a few kilobytes, so a value
// nested deeply or a file grown large is never a setting but an attempt to fill memory or disk
// (indentation makes deep values grow with the square of their depth when written).

#include <cstddef>
#include <optional>
#include <string>

#include "backend/core/json.hpp"

namespace hvk {

// Levels of arrays and objects inside one top-level setting ({"a": {"b": 1}} is two).
inline constexpr std::size_t MAX_SETTING_DEPTH = 8;
// Bytes of config.json as it would be written.
inline constexpr std::size_t MAX_CONFIG_FILE_BYTES = std::size_t{1} << 20;

// Levels of arrays and objects in `value`, counted up to `stop_after` + 1 at most.
std::size_t nesting_depth(const json& value, std::size_t stop_after);

// Bytes of `value` written as a JSON file (indented by 2) at `level` levels of indentation,
// counted up to `stop_after` + 1 at most.
std::size_t written_size(const json& value, std::size_t level, std::size_t stop_after);

// Why `updates`, merged into the settings `current` as the page's change merges them, must be
// refused: a Chinese sentence for the page. Nothing when they may be stored. A change that does not
// make an oversized file larger is let through, so the page can still repair one.
std::optional<std::string> config_update_refusal(const json& current, const json& updates);

}  // namespace hvk
