#pragma once

// Slows down password guessing: each sign-in is counted for its name and its address before the
// password is checked (see counted_events.hpp), and past too many within a window further
// attempts are refused without a check until the window has passed. So N parallel tries for one
// name cost at most the per-name limit in password checks. Names are counted by their name_key;
// a name that is not valid is counted apart (by its digest) and shares nothing with any account.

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

  // A counted attempt, until it is known to be a good one.
  struct Attempt {
    std::string name_subject;
    std::int64_t address_event = 0;
  };

  // Counts the attempt; a TOO_MANY Refusal (nothing counted) when either limit is used up.
  Attempt begin(const std::string& username, const std::string& address);
  // A good sign-in wipes the name's attempts and its own for the address; a failed one stays
  // counted.
  void succeeded(const Attempt& attempt);

  const SignInLimits& limits() const { return limits_; }

 private:
  Storage& storage_;
  Clock clock_;
  SignInLimits limits_;
};

}  // namespace hvk::service
