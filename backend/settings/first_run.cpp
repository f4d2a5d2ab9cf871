/*
 * Keeps the page's start-up questions in the store. The purchase tip runs on three stored
 * counters: starts since the last tip, the start at which the next is due, and a total that is
 * never reset. The disclaimer and close behavior are single keys, saved as soon as they are set.
 */
#include "backend/settings/first_run.hpp"

#include <random>
#include <stdexcept>

namespace hvk {
namespace {

// A stored counter: empty values count as 0; anything else must read as a whole number.
std::int64_t stored_counter(const Config& config, std::string_view key) {
  const json value = config.get(key);
  if (!truthy(value)) return 0;
  if (const auto number = whole_number(value)) return *number;
  throw std::invalid_argument("无法读取 " + std::string(key) + "：" + dump_line(value));
}

// Every 3rd to 5th start, at random.
std::int64_t draw_threshold() {
  // Seeded once per thread, so draws need no lock on the generator.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::int64_t>(3, 5)(generator);
}

}  // namespace

PurchaseTip next_purchase_tip(Config& config) {
  const auto hold = config.hold();
  // The three counters are read before the first set, so an unreadable one throws with the store
  // unchanged.
  std::int64_t count = stored_counter(config, "purchase_tip_count") + 1;
  const std::int64_t total = stored_counter(config, "purchase_tip_total") + 1;
  std::int64_t threshold = stored_counter(config, "purchase_tip_threshold");
  // Covers the first start, where the absent threshold reads as 0, and a stored value out of
  // range.
  if (threshold < 3 || threshold > 5) threshold = draw_threshold();
  const bool show = count >= threshold;
  if (show) {
    // With threshold 4 and a stored count of 3, this start makes 4: the tip shows, the count
    // restarts at 0 and a new threshold is drawn.
    count = 0;
    threshold = draw_threshold();
  }
  config.set("purchase_tip_count", count);
  config.set("purchase_tip_threshold", threshold);
  config.set("purchase_tip_total", total);
  config.save();
  return PurchaseTip{.show = show, .total = total, .url = std::string(STEAM_PURCHASE_URL)};
}

bool disclaimer_required(const Config& config) {
  return !truthy(config.get("disclaimer_seen"));
}

void acknowledge_disclaimer(Config& config) {
  config.set("disclaimer_seen", true);
  config.save();
}

json close_behavior(const Config& config) {
  json stored = config.get("close_behavior");
  return truthy(stored) ? stored : json("ask");
}

void set_close_behavior(Config& config, std::string_view behavior) {
  const bool known = behavior == "minimize" || behavior == "exit" || behavior == "ask";
  config.set("close_behavior", known ? behavior : std::string_view("ask"));
  config.save();
}

}  // namespace hvk
