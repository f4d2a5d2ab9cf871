/*
 * Turns the page's account actions into requests through the shared AccountClient and keeps the
 * stored account record in step with them. Register and login both go through sign_in_with(),
 * which stores the name and token after a success; later requests then carry that token until
 * account_logout() blanks it. The captcha, profile and "me" calls hand the service's answer
 * straight back, while account_health() folds an answer, a failure or a bad address into one
 * struct.
 */
#include "backend/account/account_operations.hpp"

#include "backend/core/operation_error.hpp"
#include "backend/core/text.hpp"

namespace hvk {

json AccountOperations::get_account_status() const {
  const AccountSettings stored = client_.settings();
  // The token is left out: the page learns the name, not the secret.
  return json{{"ok", true},
              {"base_url", stored.base_url.value_or(json(client_.fallback_url()))},
              {"timeout", stored.timeout.value_or(json(5))},
              {"username", stored.username.value_or(json(""))}};
}

json AccountOperations::set_account_config(const json& base_url, const json& timeout) {
  AccountChange change;
  if (!base_url.is_null()) change.base_url = strip_trailing_slashes(trim(as_text(base_url)));
  if (!timeout.is_null()) {
    // Thrown before anything is saved, so a bad time-out leaves the address unchanged as well.
    if (!timeout.is_number()) throw OperationError("timeout 必须是数字：" + dump_line(timeout));
    change.timeout = timeout;
  }
  // With both arguments null nothing is written and the call only reports the status.
  if (change.base_url || change.timeout) client_.update_account(change);
  return get_account_status();
}

AccountHealth AccountOperations::account_health() const {
  // Starts empty because either the try or the catch fills it. Any other exception leaves the
  // method, so it holds a value from here on.
  std::optional<Outcome<json>> asked;
  try {
    asked = client_.request("GET", "/api/health");
  } catch (const OperationError& e) {
    // An address that cannot be asked is as unreachable as a service that does not answer.
    asked = Failure{e.kind(), e.what()};
  }
  AccountHealth health;
  if (!*asked) {
    health.error = asked->failure().error;
    health.kind = asked->failure().kind;
    return health;
  }
  // The first star opens the optional, the second the outcome, which the check above has shown to
  // hold an answer.
  const json& answer = **asked;
  if (member(answer, "ok") == true) {
    health.reachable = true;
    health.service = answer.value("service", json(""));
    health.version = answer.value("version", json(""));
    health.users_total = answer.value("users_total", json(0));
  } else {
    // An answer without "ok": true counts as unreachable even when it came with a success status.
    health.error =
        answer.is_object() && answer.contains("error") ? answer["error"] : json("服务不可达");
    health.kind = FailureKind::SERVER;
  }
  return health;
}

Outcome<json> AccountOperations::account_captcha() const {
  return client_.request("GET", "/api/auth/captcha");
}

Outcome<json> AccountOperations::sign_in_with(const char* path, const json& fields) {
  auto answer = client_.request("POST", path, fields);
  // A refusal changes nothing, so an earlier sign-in stays in force.
  if (answer && member(*answer, "ok") == true) {
    AccountChange change;
    // The name as the service gives it wins over the one typed in, which is used only when the
    // answer has none.
    change.username = answer->value("username", fields["username"]);
    change.token = answer->value("token", json(""));
    client_.update_account(change);
  }
  return answer;
}

Outcome<json> AccountOperations::account_register(const json& username, const json& password,
                                                  const json& captcha_id,
                                                  const json& captcha_answer, const json& phone,
                                                  const json& email) {
  return sign_in_with("/api/auth/register", json{{"username", username},
                                                 {"password", password},
                                                 {"captcha_id", captcha_id},
                                                 {"captcha_answer", captcha_answer},
                                                 {"phone", phone},
                                                 {"email", email}});
}

Outcome<json> AccountOperations::account_login(const json& username, const json& password,
                                               const json& captcha_id, const json& captcha_answer) {
  return sign_in_with("/api/auth/login", json{{"username", username},
                                              {"password", password},
                                              {"captcha_id", captcha_id},
                                              {"captcha_answer", captcha_answer}});
}

// The answer is not looked at: the stored sign-in is cleared even when the service refuses or does
// not respond.
json AccountOperations::account_logout() {
  // Sent while the token is still stored, so the service knows which sign-in ends.
  client_.request("POST", "/api/auth/logout");
  AccountChange signed_out;
  // Set to empty text rather than left out, since a member that is not set in the change keeps its
  // stored value.
  signed_out.username = json("");
  signed_out.token = json("");
  client_.update_account(signed_out);
  return json{{"ok", true}};
}

Outcome<json> AccountOperations::account_me() const {
  return client_.request("GET", "/api/auth/me");
}

Outcome<json> AccountOperations::account_profile_upload(const json& preferences_xml,
                                                        const json& mods) const {
  // Null mods are sent as an empty array, so "mods" does not reach the service as null.
  return client_.request(
      "PUT", "/api/profile",
      json{{"preferences_xml", preferences_xml}, {"mods", truthy(mods) ? mods : json::array()}});
}

Outcome<json> AccountOperations::account_profile_pull() const {
  return client_.request("GET", "/api/profile");
}

}  // namespace hvk
