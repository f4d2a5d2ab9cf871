#pragma once

// Requests to the account service with the stored address, time-out and sign-in, and the
// account record kept in the settings.

#include <stop_token>
#include <string>
#include <string_view>

#include "backend/core/json.hpp"
#include "backend/core/outcome.hpp"
#include "backend/net/http_client.hpp"
#include "backend/settings/account_settings.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

// Where the service is looked for when no address is stored.
inline constexpr std::string_view ACCOUNT_FALLBACK_URL = "http://127.0.0.1:4123";

class AccountClient {
 public:
  explicit AccountClient(Config& config,
                         std::string fallback_url = std::string(ACCOUNT_FALLBACK_URL));

  // The account settings as stored now.
  AccountSettings settings() const { return read_account_settings(config_); }

  // Sets members of the account record in one read-change-put-back and saves, so a sign-in
  // survives a restart.
  void update_account(const AccountChange& change) { update_account_settings(config_, change); }

  // The stored base URL (fallback when empty), trailing "/" cut.
  std::string base_url() const;
  const std::string& fallback_url() const { return fallback_url_; }

  // Sends one request: `path` begins with "/", `payload` (an object) is sent as JSON unless null.
  // Returns the service's answer (its own failures included, as it sent them), or why there is
  // none to give, which is also the case once `stop` is requested. Throws OperationError when the
  // stored address is not an http(s) URL.
  Outcome<json> request(std::string_view method, std::string_view path,
                        const json& payload = nullptr, std::stop_token stop = {}) const;

  // Same stored address and sign-in, for callers that build their own request (uploads).
  HttpRequest prepare(std::string_view method, std::string_view path) const;
  double timeout_seconds() const;
  bool signed_in() const;

  const HttpSession& session() const { return session_; }

 private:
  Config& config_;
  std::string fallback_url_;
  // No cookies: a service cookie set at sign-in must not ride along after sign-out.
  HttpSession session_;
};

// Trailing "/" cut from a base URL.
std::string strip_trailing_slashes(std::string_view url);

// A service's own refusal ({"ok": false, ...}) sent with an error status, marked with the kind the
// status tells (a 5xx is the server's fault, not a refusal) unless it names one itself.
json with_status_kind(json answer, int status);

}  // namespace hvk
