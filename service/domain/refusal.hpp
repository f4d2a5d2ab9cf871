#pragma once

// Why the service says no, by kind. The domain throws these; only the HTTP layer knows which
// status each kind is answered with (service/http/status_mapping.hpp).

#include <stdexcept>
#include <string>

namespace hvk::service {

enum class RefusalKind {
  BAD_INPUT,      // the request is malformed or a value breaks a rule
  NOT_SIGNED_IN,  // no sign-in, a wrong password, or one that has ended
  FORBIDDEN,      // signed in, but not allowed (closed registration, a wrong invite)
  NOT_FOUND,
  CONFLICT,   // a name already taken
  TOO_LARGE,  // a body, a file or a document past its limit
  TOO_MANY,   // a rate or a quota used up
};

class Refusal : public std::runtime_error {
 public:
  Refusal(RefusalKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  RefusalKind kind() const { return kind_; }

 private:
  RefusalKind kind_;
};

}  // namespace hvk::service
