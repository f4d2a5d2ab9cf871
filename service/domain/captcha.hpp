#pragma once

// The human check before registering or signing in: a small sum to work out. Each challenge is
// kept in the database (so any instance can check it), lives a few minutes and is used up by the
// first attempt, right or wrong.

#include <cstdint>
#include <string>

#include "backend/core/json.hpp"
#include "service/domain/clock.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

class Captchas {
 public:
  Captchas(Storage& storage, Clock clock, std::int64_t lifetime_seconds)
      : storage_(storage), clock_(std::move(clock)), lifetime_(lifetime_seconds) {}

  // {"ok": true, "captcha_id", "question", "image": "", "expires_in"}
  json issue();
  // Throws a BAD_INPUT Refusal unless `answer` solves the challenge `id`; the challenge is gone
  // after.
  void check(const std::string& id, const std::string& answer);

 private:
  Storage& storage_;
  Clock clock_;
  std::int64_t lifetime_;
};

}  // namespace hvk::service
