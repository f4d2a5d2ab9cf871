#include "host/access_token.hpp"

#include <openssl/crypto.h>

#include <stdexcept>

#include "backend/core/digest.hpp"

namespace hvk {

AccessToken AccessToken::generate() {
  return AccessToken(hex_encode(random_bytes(32)));
}

AccessToken::AccessToken(std::string value) : value_(std::move(value)) {
  if (value_.empty()) throw std::invalid_argument("the access token must not be empty");
}

bool AccessToken::matches(std::string_view candidate) const {
  // The length is no secret; the contents are compared without an early exit.
  if (candidate.size() != value_.size()) return false;
  return CRYPTO_memcmp(candidate.data(), value_.data(), value_.size()) == 0;
}

}  // namespace hvk
