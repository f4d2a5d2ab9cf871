#include "host/access_token.hpp"

#ifndef _WIN32
#include <openssl/crypto.h>
#endif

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
#ifdef _WIN32
  // No OpenSSL here: every byte is looked at, whatever the first difference.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < value_.size(); ++i)
    difference |= static_cast<unsigned char>(candidate[i] ^ value_[i]);
  return difference == 0;
#else
  return CRYPTO_memcmp(candidate.data(), value_.data(), value_.size()) == 0;
#endif
}

}  // namespace hvk
