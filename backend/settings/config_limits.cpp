/*
 * Decides whether a settings change from the page may be stored. config_update_refusal first
 * bounds the nesting of each new value, then measures the merged settings as indented JSON against
 * a limit. Both measuring functions recurse with a shrinking budget, so an oversized value is not
 * walked to its end.
 */
#include "backend/settings/config_limits.hpp"

#include <algorithm>
#include <limits>

namespace hvk {
namespace {

constexpr std::size_t INDENT = 2;
// Half the maximum, so that stop_after + 1 cannot wrap around; with the maximum itself the cap
// would become 0.
constexpr std::size_t UNCOUNTED = std::numeric_limits<std::size_t>::max() / 2;

// Bytes of a string's JSON form: quotes, two-character and \u00XX escapes, other bytes as they are.
std::size_t string_size(const std::string& text) {
  std::size_t size = 2;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      size += 2;
    else if (c < 0x20)
      size += 6;
    else
      size += 1;
  }
  return size;
}

// The settings after the page's change: `window` and `appearance` merged one level deep, every
// other key replaced.
json merged(const json& current, const json& updates) {
  // Has to follow the same merge as apply_page_settings, otherwise the size measured is not that
  // of what gets stored.
  json result = current.is_object() ? current : json::object();
  for (const auto& [key, value] : updates.items()) {
    const bool shallow = key == "window" || key == "appearance";
    if (shallow && value.is_object() && result.contains(key) && result[key].is_object()) {
      for (const auto& [name, item] : value.items())
        result[key][name] = item;
    } else {
      result[key] = value;
    }
  }
  return result;
}

std::string mib(std::size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

std::size_t nesting_depth(const json& value, std::size_t stop_after) {
  if (!value.is_structured() || value.empty()) return value.is_structured() ? 1 : 0;
  // A non-empty container with the budget used up counts as one level, unopened. With stop_after 8
  // the result tops out at 9.
  if (stop_after == 0) return 1;
  std::size_t deepest = 0;
  for (const json& item : value) {
    deepest = std::max(deepest, nesting_depth(item, stop_after - 1));
    if (deepest >= stop_after) break;
  }
  return deepest + 1;
}

std::size_t written_size(const json& value, std::size_t level, std::size_t stop_after) {
  switch (value.type()) {
    case json::value_t::object:
    case json::value_t::array: {
      if (value.empty()) return 2;
      const bool object = value.is_object();
      const std::size_t inner = (level + 1) * INDENT;
      // Opening bracket and line end, closing indentation and bracket; one separator fewer than
      // items.
      std::size_t size = 2 + level * INDENT + 1 - 1;
      for (auto it = value.begin(); it != value.end() && size <= stop_after; ++it) {
        // Traced for {"a": 1} at level 0: 2 to start, 4 here, 5 for the key with colon and space,
        // 1 for the value, 12 bytes in all.
        size += inner + 2;  // indentation, then ",\n" (the last one "\n")
        if (object) size += string_size(it.key()) + 2;
        // Without the min, a size beyond stop_after would wrap the unsigned subtraction to a huge
        // budget.
        size += written_size(*it, level + 1, stop_after - std::min(size, stop_after));
      }
      return std::min(size, stop_after + 1);
    }
    case json::value_t::string:
      return string_size(value.get_ref<const std::string&>());
    default:
      return value.dump().size();
  }
}

std::optional<std::string> config_update_refusal(const json& current, const json& updates) {
  if (!updates.is_object()) return std::nullopt;
  for (const auto& [key, value] : updates.items())
    if (nesting_depth(value, MAX_SETTING_DEPTH) > MAX_SETTING_DEPTH)
      return "设置项 " + key + " 嵌套过深（最多 " + std::to_string(MAX_SETTING_DEPTH) +
             " 层），未保存";

  const std::size_t before = written_size(current, 0, UNCOUNTED);
  // Settings already at 1.5 MiB may change up to 1.5 MiB; smaller ones may grow to 1 MiB.
  const std::size_t limit = std::max(MAX_CONFIG_FILE_BYTES, before);
  if (written_size(merged(current, updates), 0, limit) <= limit) return std::nullopt;
  return "设置内容过大（写入后超过 " + mib(MAX_CONFIG_FILE_BYTES) + "），未保存";
}

}  // namespace hvk
