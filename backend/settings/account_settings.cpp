/*
 * Reads the account record out of the config, writes chosen members back, and turns loosely typed
 * stored values into a usable address and time-out. Reading and changing each keep the config's
 * hold from start to end, so a change is not built on an outdated copy. Values are interpreted
 * when used, in timeout_seconds() and base_url_text(), not when stored.
 */
#include "backend/settings/account_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "backend/core/text.hpp"

namespace hvk {
namespace {

constexpr const char* RECORD = "account";

// A stored number that no request could sensibly wait: negative or not a number gives the
// default, anything else is held within these bounds.
constexpr double SHORTEST_TIMEOUT = 0.1;
constexpr double LONGEST_TIMEOUT = 300;

double held_timeout(double seconds) {
  // NaN has to be caught here because std::clamp cannot bring it within bounds. 0.01 comes out as
  // 0.1 and 900 as 300.
  if (std::isnan(seconds) || seconds <= 0) return ACCOUNT_DEFAULT_TIMEOUT;
  return std::clamp(seconds, SHORTEST_TIMEOUT, LONGEST_TIMEOUT);
}

json stored_record(const Config& config) {
  json record = config.get(RECORD);
  // A record of another type reads as an empty object, so the member lookups need no type check.
  return record.is_object() ? record : json::object();
}

std::optional<json> stored_member(const json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end()) return std::nullopt;
  return *it;
}

}  // namespace

std::string AccountSettings::base_url_text() const {
  return base_url ? as_text(*base_url) : std::string();
}

double AccountSettings::timeout_seconds() const {
  // An absent member becomes JSON null and takes the same way out as an empty value.
  const json value = timeout.value_or(json());
  if (!truthy(value)) return ACCOUNT_DEFAULT_TIMEOUT;
  // Only true gets this far, since false has already given the default.
  if (value.is_boolean()) return 1.0;
  if (value.is_number()) return held_timeout(value.get<double>());
  if (value.is_string()) {
    const std::string_view text = trim(value.get_ref<const std::string&>());
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole trimmed text must be used up: " 2.5 " gives 2.5, while "5s" stops at the s and
    // goes on to the throw.
    if (ec == std::errc() && end == text.data() + text.size()) return held_timeout(seconds);
  }
  throw std::invalid_argument("could not convert timeout to a number: " + dump_line(value));
}

AccountSettings read_account_settings(const Config& config) {
  const auto hold = config.hold();
  const json record = stored_record(config);
  return AccountSettings{.base_url = stored_member(record, "base_url"),
                         .timeout = stored_member(record, "timeout"),
                         .username = stored_member(record, "username"),
                         .token = as_text(member(record, "token")),
                         .last_backup_at = as_text(member(record, "last_backup_at")),
                         .backup_after_game = truthy(config.get("account_backup_enabled", true))};
}

void update_account_settings(Config& config, const AccountChange& change) {
  const auto hold = config.hold();
  json record = stored_record(config);
  const auto put = [&record](const char* key, const std::optional<json>& value) {
    // A JSON null is a given value and is stored; only an absent optional leaves the member alone.
    if (value) record[key] = *value;
  };
  put("base_url", change.base_url);
  put("timeout", change.timeout);
  put("username", change.username);
  put("token", change.token);
  put("last_backup_at", change.last_backup_at);
  config.set(RECORD, std::move(record));
  config.save();
}

}  // namespace hvk
