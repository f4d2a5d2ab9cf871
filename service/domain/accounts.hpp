#pragma once

// Registration, sign-in, sign-out and the bearer check. A sign-in hands out a random token and
// keeps only its digest, with an expiry; sign-out deletes it.

#include <cstdint>
#include <string>

#include "backend/core/json.hpp"
#include "service/domain/captcha.hpp"
#include "service/domain/clock.hpp"
#include "service/domain/registration_gate.hpp"
#include "service/domain/sign_in_limiter.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

class Accounts {
 public:
  Accounts(Storage& storage, Captchas& captchas, SignInLimiter& limiter, RegistrationGate& gate,
           Clock clock, std::int64_t token_lifetime_seconds)
      : storage_(storage),
        captchas_(captchas),
        limiter_(limiter),
        gate_(gate),
        clock_(std::move(clock)),
        token_lifetime_(token_lifetime_seconds) {}

  // Both answer {"ok": true, "username", "token", "expires_at"} or throw a Refusal. `address` is
  // the client's, for the limits.
  json register_user(const json& body, const std::string& address);
  json login(const json& body, const std::string& address);
  // Ends the sign-in named by the "Authorization: Bearer" header value, if any.
  void logout(const std::string& authorization);
  // The signed-in user, or a NOT_SIGNED_IN Refusal.
  UserRecord authenticate(const std::string& authorization);
  json me(const UserRecord& user);

 private:
  json sign_in(const UserRecord& user);

  Storage& storage_;
  Captchas& captchas_;
  SignInLimiter& limiter_;
  RegistrationGate& gate_;
  Clock clock_;
  std::int64_t token_lifetime_;
};

// The token of an "Authorization" header value ("Bearer <token>"), empty when there is none.
std::string bearer_token(const std::string& authorization);

}  // namespace hvk::service
