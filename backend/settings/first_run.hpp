#pragma once

// What the page asks at its first start and at every start after: the purchase tip, which shows on
// every 3rd to 5th start at random; the disclaimer, until it is acknowledged once; and what closing
// the window does. Each call reads and writes the settings it needs, under their lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "backend/core/json.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

struct PurchaseTip {
  bool show = false;
  std::int64_t total = 0;  // starts counted so far, this one included
  std::string url;
};

// Counts this start and tells whether the tip shows now; saved at once. Throws
// std::invalid_argument when a stored counter is no whole number.
PurchaseTip next_purchase_tip(Config& config);

bool disclaimer_required(const Config& config);
void acknowledge_disclaimer(Config& config);

// What closing the window does as stored, as is; "ask" when nothing is stored.
json close_behavior(const Config& config);
// Stores "minimize", "exit" or "ask"; any other text is stored as "ask".
void set_close_behavior(Config& config, std::string_view behavior);

}  // namespace hvk
