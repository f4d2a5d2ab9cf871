#pragma once

// What each of the service's routes lets in before a byte of its body is read, judged from the
// request's head alone: sign-in, registration, sign-out and feedback carry small JSON bodies, a
// profile its document, an upload at most --max-upload-mb and only from a signed-in user; every
// other route carries none, and no body may come chunked. So a stranger can make the service
// hold no more than a small body per connection.

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>

#include "service/service_app.hpp"
#include "service/service_log.hpp"

namespace hvk::service {

inline constexpr std::uint64_t SMALL_BODY_BYTES = 16 * 1024;
// The profile document is at most 1 MiB; its JSON escapes and field names need a little more.
inline constexpr std::uint64_t PROFILE_BODY_BYTES = 1024 * 1024 + 256 * 1024;

struct EarlyRefusal {
  int status;
  std::string message;
};

class BodyGate {
 public:
  BodyGate(ServiceApp& app, Logger log) : app_(app), log_(std::move(log)) {}

  // The most body bytes `method` on `path` may carry.
  std::uint64_t most_bytes(const std::string& method, const std::string& path) const;

  // Why `req` is refused before its body; nothing when its body may be read.
  std::optional<EarlyRefusal> check(const httplib::Request& req) const;

 private:
  // An upload's sign-in (and quota), from its head.
  std::optional<EarlyRefusal> check_uploader(const httplib::Request& req) const;

  ServiceApp& app_;
  Logger log_;
};

}  // namespace hvk::service
