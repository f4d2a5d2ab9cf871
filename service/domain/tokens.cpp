/*
 * Makes random hex secrets, hashes text and compares secrets through libsodium. The functions that
 * draw random bytes or hash first pass through ensure_sodium, and both turn their raw bytes into
 * text with hex_of.
 */
#include "service/domain/tokens.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace hvk::service {
namespace {

std::string hex_of(const unsigned char* data, std::size_t size) {
  // sodium_bin2hex also writes a closing NUL, so the buffer has one character more, dropped again
  // below.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}

void ensure_sodium() {
  // A static local is initialised once, even with several threads arriving together.
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("libsodium cannot start");
}

}  // namespace

std::string random_hex(std::size_t bytes) {
  ensure_sodium();
  std::vector<unsigned char> buffer(bytes);
  randombytes_buf(buffer.data(), buffer.size());
  return hex_of(buffer.data(), buffer.size());
}

std::string new_token() {
  return random_hex(32);
}

std::string sha256_hex(std::string_view data) {
  ensure_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return hex_of(digest, sizeof digest);
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace hvk::service
