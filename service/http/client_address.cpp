#include "service/http/client_address.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <iterator>
#include <stdexcept>

namespace hvk::service {
namespace {

constexpr const char* REAL_IP_HEADER = "X-Real-IP";
// As much of a refused header as a warning shows.
constexpr std::size_t SHOWN_BYTES = 100;

bool address_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
         c == ':';
}

}  // namespace

std::optional<std::string> canonical_address(std::string_view text) {
  // inet_pton reads a C string: a NUL inside would end the value early, so only address
  // characters are let through to it, the whole value at once.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  for (const char c : text)
    if (!address_character(c)) return std::nullopt;
  const std::string copy(text);
  char shown[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (::inet_pton(AF_INET, copy.c_str(), &v4) == 1)
    return ::inet_ntop(AF_INET, &v4, shown, sizeof shown) ? std::optional<std::string>(shown)
                                                          : std::nullopt;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, copy.c_str(), &v6) != 1) return std::nullopt;
  // A dual-stack listener sees IPv4 peers as ::ffff:a.b.c.d; they are the same peers.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
    return ::inet_ntop(AF_INET, &v4, shown, sizeof shown) ? std::optional<std::string>(shown)
                                                          : std::nullopt;
  }
  return ::inet_ntop(AF_INET6, &v6, shown, sizeof shown) ? std::optional<std::string>(shown)
                                                         : std::nullopt;
}

ClientAddress::ClientAddress(const std::vector<std::string>& trusted_proxies, Logger log)
    : log_(std::move(log)) {
  for (const std::string& proxy : trusted_proxies) {
    const auto canonical = canonical_address(proxy);
    if (!canonical) throw std::invalid_argument("not an IP address: " + proxy);
    trusted_.insert(*canonical);
  }
}

std::string ClientAddress::of(const httplib::Request& req) const {
  const std::string peer = canonical_address(req.remote_addr).value_or(req.remote_addr);
  if (!trusted_.contains(peer)) return peer;
  // The raw values: get_header_value() would end one at a NUL that a percent-escape put there.
  const auto [first, last] = req.headers.equal_range(REAL_IP_HEADER);
  const char* problem = nullptr;
  std::string_view value;
  if (first == last) {
    problem = "absent";
  } else if (std::next(first) != last) {
    problem = "repeated";
  } else {
    value = first->second;
    if (const auto address = canonical_address(value)) return *address;
    problem = "not_an_address";
  }
  log_->warn("event=proxy_header_refused peer={} header={} problem={} value={}", log_value(peer),
             REAL_IP_HEADER, problem, log_value(value.substr(0, SHOWN_BYTES)));
  return peer;
}

}  // namespace hvk::service
