/*
 * One lock covers checking and marking, so two requests racing with the same ticket cannot both
 * redeem it; a wrong candidate does not use it up.
 */
#include "host/launch_ticket.hpp"

namespace hvk {

bool LaunchTicket::redeem(std::string_view candidate) {
  std::lock_guard lock(lock_);
  if (redeemed_ || !value_.matches(candidate)) return false;
  redeemed_ = true;
  return true;
}

void LaunchTicket::renew() {
  std::lock_guard lock(lock_);
  value_ = AccessToken::generate();
  redeemed_ = false;
}

std::string LaunchTicket::reveal() const {
  std::lock_guard lock(lock_);
  return value_.reveal();
}

}  // namespace hvk
