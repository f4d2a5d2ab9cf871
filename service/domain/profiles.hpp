#pragma once

// Each user's backed-up player data: the latest identity file text and mod list, replaced whole
// by every upload.

#include "backend/core/json.hpp"
#include "service/domain/clock.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

inline constexpr std::size_t MAX_PREFERENCES_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_PROFILE_MODS = 10000;

class Profiles {
 public:
  Profiles(Storage& storage, Clock clock) : storage_(storage), clock_(std::move(clock)) {}

  // {"ok": true, "updated_at"}
  json put(const UserRecord& user, const json& body);
  // {"ok": true, "preferences_xml", "mods", "updated_at"}; empty values before the first upload.
  json get(const UserRecord& user);

 private:
  Storage& storage_;
  Clock clock_;
};

}  // namespace hvk::service
