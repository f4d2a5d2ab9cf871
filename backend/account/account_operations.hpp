#pragma once

// Sign-in and profile operations the page calls on the account service.

#include "backend/account/account_client.hpp"
#include "backend/core/json.hpp"
#include "backend/core/outcome.hpp"

namespace hvk {

// Whether the service answered a health question, and what it said of itself; its values as it
// sent them.
struct AccountHealth {
  bool reachable = false;
  json service;
  json version;
  json users_total;
  // When not reachable: the service's own error, or why it could not be asked.
  json error;
  FailureKind kind = FailureKind::UNKNOWN;
};

// The service's answers are documents the page reads as they are: they stay JSON here, refused
// only when there is no answer to give.
class AccountOperations {
 public:
  explicit AccountOperations(AccountClient& client) : client_(client) {}

  json get_account_status() const;
  // A null argument leaves that setting alone.
  json set_account_config(const json& base_url, const json& timeout);
  AccountHealth account_health() const;
  Outcome<json> account_captcha() const;
  Outcome<json> account_register(const json& username, const json& password, const json& captcha_id,
                                 const json& captcha_answer, const json& phone, const json& email);
  Outcome<json> account_login(const json& username, const json& password, const json& captcha_id,
                              const json& captcha_answer);
  json account_logout();
  Outcome<json> account_me() const;
  Outcome<json> account_profile_upload(const json& preferences_xml, const json& mods) const;
  Outcome<json> account_profile_pull() const;

 private:
  // A successful register or login signs in with the answer's name and token.
  Outcome<json> sign_in_with(const char* path, const json& fields);

  AccountClient& client_;
};

}  // namespace hvk
