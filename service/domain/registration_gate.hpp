#pragma once

// Who may open an account, and how fast: registration open, closed or by invitation, and counted
// per client address and for everyone within the hour (in the database, see counted_events.hpp).

#include <cstdint>
#include <string>
#include <vector>

#include "service/domain/clock.hpp"
#include "service/store/storage.hpp"

namespace hvk::service {

inline constexpr std::int64_t REGISTRATION_WINDOW_SECONDS = 3600;

enum class RegistrationMode { OPEN, CLOSED, INVITE };

struct RegistrationRules {
  RegistrationMode mode = RegistrationMode::OPEN;
  std::vector<std::string> invite_codes;  // each may be used any number of times
  std::int64_t per_address = 3;           // registrations an hour from one address
  std::int64_t per_hour = 30;             // registrations an hour from everyone
};

class RegistrationGate {
 public:
  RegistrationGate(Storage& storage, Clock clock, RegistrationRules rules)
      : storage_(storage), clock_(std::move(clock)), rules_(std::move(rules)) {}

  // A FORBIDDEN Refusal when registration is closed, or by invitation and `invite_code` is none
  // of the codes.
  void check_open(const std::string& invite_code) const;
  // Counts a registration from `address`, before its expensive work; a TOO_MANY Refusal (nothing
  // counted) when the hour is used up. Returns what to take back should it fail after all.
  std::vector<std::int64_t> admit(const std::string& address);
  void take_back(const std::vector<std::int64_t>& events);

  const RegistrationRules& rules() const { return rules_; }

 private:
  Storage& storage_;
  Clock clock_;
  RegistrationRules rules_;
};

}  // namespace hvk::service
