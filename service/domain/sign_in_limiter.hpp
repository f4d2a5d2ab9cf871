#pragma once

// Slows down password guessing: after too many failed sign-ins within a window, further
// attempts for that name, or from that address, are refused until the window has passed. The
// counts live in the database, so every instance sees them.

#include <cstdint>
#include <string>

#include "service/domain/clock.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

struct SignInLimits {
  std::int64_t window_seconds = 15 * 60;
  std::int64_t per_name = 5;
  std::int64_t per_address = 20;
};

class SignInLimiter {
 public:
  SignInLimiter(Storage& storage, Clock clock, SignInLimits limits)
      : storage_(storage), clock_(std::move(clock)), limits_(limits) {}

  // Throws a TOO_MANY Refusal when either count is used up.
  void check(const std::string& username, const std::string& address);
  void failed(const std::string& username, const std::string& address);
  // A good sign-in wipes the name's failures (not the address's).
  void succeeded(const std::string& username);

  const SignInLimits& limits() const { return limits_; }

 private:
  Storage& storage_;
  Clock clock_;
  SignInLimits limits_;
};

}  // namespace hvk::service
