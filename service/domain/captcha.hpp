#pragma once

// The human check before registering or signing in: a small sum to work out. Each challenge is
// kept in the database (so any instance can check it), lives a few minutes and is used up by the
// first attempt, right or wrong. Live challenges are capped per asking address and in all, so
// nobody can fill the table.

#include <cstdint>
#include <string>

#include "backend/core/json.hpp"
#include "service/domain/clock.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

struct CaptchaLimits {
  std::int64_t per_address = 10;  // unexpired challenges of one address
  std::int64_t total = 10000;     // unexpired challenges of everyone
};

class Captchas {
 public:
  Captchas(Storage& storage, Clock clock, std::int64_t lifetime_seconds, CaptchaLimits limits = {})
      : storage_(storage), clock_(std::move(clock)), lifetime_(lifetime_seconds), limits_(limits) {}

  // {"ok": true, "captcha_id", "question", "image": "", "expires_in"} for the client at
  // `address`; a TOO_MANY Refusal past a cap.
  json issue(const std::string& address);
  // Throws a BAD_INPUT Refusal unless `answer` solves the challenge `id`; the challenge is gone
  // after.
  void check(const std::string& id, const std::string& answer);

 private:
  Storage& storage_;
  Clock clock_;
  std::int64_t lifetime_;
  CaptchaLimits limits_;
};

}  // namespace hvk::service
