/*
 * Folds the stored `window` and `appearance` into a copy of the change, then stores and saves it
 * in one go under the lock.
 */
#include "backend/settings/page_settings.hpp"

namespace hvk {

void apply_page_settings(Config& config, const json& updates) {
  if (!updates.is_object()) return;
  json merged = updates;
  const auto hold = config.hold();
  for (const char* record : {"window", "appearance"}) {
    const auto it = merged.find(record);
    if (it == merged.end() || !it->is_object()) continue;
    json stored = config.get(record);
    // When either side is no object there is nothing to merge, and the new value replaces the old
    // whole.
    if (!stored.is_object()) continue;
    for (const auto& [key, value] : it->items())
      stored[key] = value;
    *it = std::move(stored);
  }
  config.update(merged);
  config.save();
}

}  // namespace hvk
