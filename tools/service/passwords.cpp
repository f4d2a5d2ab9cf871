/*
 * Hashes and checks passwords with libsodium's Argon2id; each hash string carries its own salt and
 * cost settings, so checking needs nothing else stored.
 */
#include "tools/service/passwords.hpp"

#include <sodium.h>

#include <stdexcept>

#include "tools/service/tokens.hpp"

namespace hvk::service {

std::string hash_password(const std::string& password) {
  // sodium_init returns 1 when already initialised, so repeated calls are fine and only a negative
  // result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

bool verify_password(const std::string& hash, const std::string& password) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

const std::string& decoy_hash() {
  // Hashed once, on the first call; later calls return the same string.
  static const std::string hash = hash_password(random_hex(16));
  return hash;
}

}  // namespace hvk::service
