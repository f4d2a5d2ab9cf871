/*
 * Turns the loosely stored window record and close behavior into typed values, falling back to
 * defaults instead of throwing.
 */
#include "backend/settings/window_settings.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace hvk {
namespace {

// Nothing when the member is set but reads as no whole number.
std::optional<int> dimension(const json& record, const char* key, int fallback) {
  const json value = member(record, key);
  if (!truthy(value)) return fallback;
  const auto number = whole_number(value);
  if (!number) return std::nullopt;
  // Clamped while still 64 bits wide, since a plain cast could turn 5000000000 into an unrelated
  // int; it becomes 2147483647.
  return static_cast<int>(std::clamp<std::int64_t>(*number, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

WindowSize window_size_from(const json& record) {
  const WindowSize fallback;
  const auto width = dimension(record, "width", fallback.width);
  const auto height = dimension(record, "height", fallback.height);
  // Width 1000 with height "tall" gives 1280 x 800, whereas width 1000 with height 0 gives 1000 x
  // 800.
  if (!width || !height) return fallback;
  return {*width, *height};
}

CloseChoice close_choice_from(const json& stored) {
  // A stored value that is no string compares unequal to both texts and ends as ASK.
  if (stored == "exit") return CloseChoice::EXIT;
  if (stored == "minimize") return CloseChoice::MINIMIZE;
  return CloseChoice::ASK;
}

WindowSettings read_window_settings(const Config& config) {
  const auto hold = config.hold();
  return WindowSettings{.size = window_size_from(config.get("window")),
                        .on_close = close_choice_from(config.get("close_behavior"))};
}

}  // namespace hvk
