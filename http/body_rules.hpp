#pragma once

// What a request's head says about its body, judged before a byte of the body is read: a server
// that reads bodies only after this verdict never holds more than it chose to. A chunked body
// declares no size up front (411), a Content-Length that is not a plain number is unreadable
// (400), and more than the route may carry is too large (413). Each server words and sends the
// refusal itself, and ends the connection, since the unread body would follow as the next request.

#include <httplib.h>

#include <cstdint>
#include <optional>

namespace hvk {

// The declared body length; nothing when the header is absent, -1 when it is not a number.
std::optional<long long> declared_length(const httplib::Request& req);

struct BodyRefusal {
  int status;
  const char* message;
};

// Why the body `req` announces may not be read, when at most `most_bytes` are welcome; nothing
// when it may. A request without a body, or with a length of 0, always may.
std::optional<BodyRefusal> body_refusal(const httplib::Request& req, std::uint64_t most_bytes);

}  // namespace hvk
