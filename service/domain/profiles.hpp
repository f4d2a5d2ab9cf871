#pragma once

// Each user's backed-up player data: the latest identity file text and mod list, replaced whole
// by every upload. The whole document is bounded: the body as sent and the document as stored
// are each at most MAX_PROFILE_BYTES, and the list holds at most MAX_PROFILE_MODS entries.

#include <string_view>

#include "backend/core/json.hpp"
#include "service/domain/clock.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

inline constexpr std::size_t MAX_PROFILE_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_PROFILE_MODS = 1000;

class Profiles {
 public:
  Profiles(Storage& storage, Clock clock) : storage_(storage), clock_(std::move(clock)) {}

  // `body` is the request body as sent: {"preferences_xml", "mods"}. Answers {"ok": true,
  // "updated_at", "mods"} or throws a Refusal (TOO_LARGE past a bound).
  json put(const UserRecord& user, std::string_view body);
  // {"ok": true, "preferences_xml", "mods", "updated_at"}; empty values before the first upload.
  json get(const UserRecord& user);

 private:
  Storage& storage_;
  Clock clock_;
};

}  // namespace hvk::service
