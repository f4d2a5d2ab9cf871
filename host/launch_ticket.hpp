#pragma once

// What the window's address carries instead of the access token. An address handed to another
// program (the default browser) stands in process listings that other users can read; a ticket
// there is worth nothing once the page has exchanged it for the token.

#include <mutex>
#include <string_view>

#include "host/access_token.hpp"

namespace hvk {

class LaunchTicket {
 public:
  LaunchTicket() : value_(AccessToken::generate()) {}

  // True once, for the first candidate that matches.
  bool redeem(std::string_view candidate);

  // Only for building the page's address; never write it to a log.
  const std::string& reveal() const { return value_.reveal(); }

 private:
  AccessToken value_;
  std::mutex lock_;
  bool redeemed_ = false;
};

}  // namespace hvk
