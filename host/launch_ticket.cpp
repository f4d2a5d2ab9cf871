#include "host/launch_ticket.hpp"

namespace hvk {

bool LaunchTicket::redeem(std::string_view candidate) {
  std::lock_guard lock(lock_);
  if (redeemed_ || !value_.matches(candidate)) return false;
  redeemed_ = true;
  return true;
}

}  // namespace hvk
