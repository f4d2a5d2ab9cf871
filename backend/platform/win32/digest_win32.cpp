// Windows' own MD5 and random bytes (BCrypt), for the functions that core/digest.hpp declares.

#include <windows.h>
// After windows.h.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "backend/core/digest.hpp"

namespace hvk {

// Failures are gathered in `done` instead of thrown at once, so that both handles are released
// before the single throw at the end. Empty data skips the loop and still gives a digest, that of
// no bytes.
std::string md5_hex(std::string_view data) {
  unsigned char digest[16];
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0)))
    throw std::runtime_error("MD5 failed");
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With no buffer passed for the hash object, BCrypt allocates it and BCryptDestroyHash frees it.
  bool done = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  // BCryptHashData takes at most 4 GiB at a time.
  for (std::size_t at = 0; done && at < data.size();) {
    // At most 1 GiB a turn, so the cast to the 32-bit ULONG loses nothing: 2.5 GiB goes in as 1, 1
    // and 0.5.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(data.size() - at, 1u << 30));
    done = BCRYPT_SUCCESS(BCryptHashData(
        hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + at)), chunk, 0));
    at += chunk;
  }
  done = done && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
  // The hash goes before the provider it was created from.
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!done) throw std::runtime_error("MD5 failed");
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // A count of 0 needs no random source and returns an empty string. The null algorithm handle is
  // accepted only together with the system-preferred flag.
  if (count > 0 &&
      !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                      static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("random source unavailable");
  return out;
}

}  // namespace hvk
