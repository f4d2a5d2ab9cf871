#pragma once

// Sign-in and profile operations the page calls on the account service.

#include "backend/account/account_client.hpp"
#include "backend/core/json.hpp"

namespace hvk {

class AccountOperations {
 public:
  explicit AccountOperations(AccountClient& client) : client_(client) {}

  json get_account_status() const;
  // A null argument leaves that setting alone.
  json set_account_config(const json& base_url, const json& timeout);
  json account_health() const;
  json account_captcha() const;
  json account_register(const json& username, const json& password, const json& captcha_id,
                        const json& captcha_answer, const json& phone, const json& email);
  json account_login(const json& username, const json& password, const json& captcha_id,
                     const json& captcha_answer);
  json account_logout();
  json account_me() const;
  json account_profile_upload(const json& preferences_xml, const json& mods) const;
  json account_profile_pull() const;

 private:
  // A successful register or login signs in with the answer's name and token.
  json sign_in_with(const char* path, const json& fields);

  AccountClient& client_;
};

}  // namespace hvk
