#pragma once

// The stand-in's "navigation": the page fetched with a plain HTTP client, and its ticket traded
// for the token as the page's script does.

#include <string>

namespace standin {

struct PageVisit {
  // The server answered at all.
  bool reached = false;
  int status = 0;
  // The page carries the bridge's script tag.
  bool has_bridge = false;
  // From the ticket in the address, or the one kept from before (the page keeps it for reloads).
  std::string token;
  // The page's operation list, asked with the token, as the bridge does first.
  int operations_status = 0;
};

// Only http://127.0.0.1 addresses are visited; others are not reached.
PageVisit visit_page(const std::string& url, const std::string& kept_token);

}  // namespace standin
