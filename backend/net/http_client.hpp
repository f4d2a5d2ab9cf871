#pragma once

// Small request/response HTTP(S) client over libcurl for the services the program asks
// (search, account). Certificates are always verified.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/core/failure_kind.hpp"

namespace hvk {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  // "HEAD" asks for the headers only.
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  // Limit for connecting, and for every wait for more data once connected.
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds read_timeout{15000};
  // Limit for the whole exchange, when there is one.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Abandons the exchange (as a transport error) soon after a stop is requested.
  std::stop_token stop;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string content_type;
  // The body's size as the answer announced it (Content-Length), when it did.
  std::optional<std::int64_t> content_length;
};

// The request never got an answer (refused, unresolvable, timed out, TLS failure...). The text is
// the transport's own description.
class HttpTransportError : public KindedError {
 public:
  using KindedError::KindedError;
};

// Whether a session keeps the cookies its answers set and sends them back.
enum class Cookies { NONE, KEPT };

// One session: connections, DNS answers, TLS sessions and (when kept) cookies are shared by every
// request made through it, from any thread. Without kept cookies no request carries one.
class HttpSession {
 public:
  explicit HttpSession(Cookies cookies = Cookies::NONE);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Throws HttpTransportError when no answer arrives; any HTTP status is an answer.
  HttpResponse perform(const HttpRequest& request) const;

 private:
  struct Shared;
  Cookies cookies_;
  std::unique_ptr<Shared> shared_;
};

// application/x-www-form-urlencoded, fields in the order given (UTF-8, blanks as "+").
std::string form_encode(const HeaderList& fields);

// Percent-encoding of RFC 3986: everything but unreserved characters and those in `safe` is
// escaped.
std::string percent_encode(std::string_view text, std::string_view safe = "");

}  // namespace hvk
