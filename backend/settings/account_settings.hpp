#pragma once

// The account settings: the `account` record (the service's address and time-out, the signed-in
// user, its token and the last backup's time) and whether player data is backed up after every
// game (account_backup_enabled). The address, time-out and user name are kept as stored, because
// the page is shown them as they are.

#include <optional>
#include <string>

#include "backend/core/json.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

inline constexpr double ACCOUNT_DEFAULT_TIMEOUT = 5;

struct AccountSettings {
  // Members of the record as stored; nothing where the record lacks one.
  std::optional<json> base_url;
  std::optional<json> timeout;
  std::optional<json> username;
  // Empty when signed out.
  std::string token;
  std::string last_backup_at;
  // account_backup_enabled (true when absent).
  bool backup_after_game = true;

  // The stored address as text; empty when none is stored.
  std::string base_url_text() const;
  // Seconds: empty or 0 gives the default, a number or a text spelling one is held within 0.1 to
  // 300 (negative gives the default), true is 1. Throws std::invalid_argument for anything else.
  double timeout_seconds() const;
  bool signed_in() const { return !token.empty(); }
};

// Changes to the account record: each given member is set as it is, the others are kept.
struct AccountChange {
  std::optional<json> base_url;
  std::optional<json> timeout;
  std::optional<json> username;
  std::optional<json> token;
  std::optional<json> last_backup_at;
};

AccountSettings read_account_settings(const Config& config);

// Sets the given members in one read-change-put-back (a record that is no object starts empty)
// and saves, so a sign-in survives a restart.
void update_account_settings(Config& config, const AccountChange& change);

}  // namespace hvk
