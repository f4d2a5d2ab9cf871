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

  // A new value, good for one more exchange; the old one is void. For a window whose new web
  // view lost the token its first page was given.
  void renew();

  // Only for building the page's address; never write it to a log.
  std::string reveal() const;

 private:
  AccessToken value_;
  mutable std::mutex lock_;
  bool redeemed_ = false;
};

}  // namespace hvk
