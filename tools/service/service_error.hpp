#pragma once

// A refusal that the service answers as {"ok": false, "error": message} with an HTTP status.

#include <stdexcept>
#include <string>

namespace hvk::service {

class ServiceError : public std::runtime_error {
 public:
  ServiceError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace hvk::service
