#pragma once

// Whose request this is, for the sign-in limits and the log. It is the socket's peer, unless that
// peer is a configured trusted proxy: then it is the one header the proxy sets, X-Real-IP (nginx:
// `proxy_set_header X-Real-IP $remote_addr;`), taken only when its whole value is one IPv4 or
// IPv6 address, and written back in canonical form. A trusted proxy that sends no such header, or
// a bad one, is itself taken as the client, with a warning in the log. Nothing else a client may
// send (X-Forwarded-For and the like) is ever read, since anyone can send it.

#include <httplib.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "service/service_log.hpp"

namespace hvk::service {

// The address `text` names, as inet_ntop writes it (an IPv4-mapped IPv6 address as plain IPv4);
// nothing unless the whole of `text` is one address: no blanks, no NUL, no port, no zone.
std::optional<std::string> canonical_address(std::string_view text);

class ClientAddress {
 public:
  // `trusted_proxies` are addresses canonical_address() accepts; throws std::invalid_argument for
  // any other.
  ClientAddress(const std::vector<std::string>& trusted_proxies, Logger log);

  // The canonical address the request comes from.
  std::string of(const httplib::Request& req) const;

 private:
  std::set<std::string> trusted_;
  Logger log_;
};

}  // namespace hvk::service
