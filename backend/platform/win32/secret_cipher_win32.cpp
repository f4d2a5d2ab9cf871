/*
 * Encrypts secrets with the Windows Data Protection API, bound to the current user. protect joins
 * the common prefix, the scheme tag and the blob in base64; unprotect peels them off in the same
 * order and returns nothing at the first step that does not fit.
 */
#include <windows.h>
// After windows.h.
#include <dpapi.h>

#include <stdexcept>

#include "backend/core/digest.hpp"
#include "backend/platform/secret_cipher.hpp"

namespace hvk::platform {
namespace {

constexpr std::string_view SCHEME = "dpapi:";

class DpapiCipher final : public SecretCipher {
 public:
  std::string protect(std::string_view plain) const override {
    DATA_BLOB in{static_cast<DWORD>(plain.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    // With UI forbidden the call fails instead of showing a prompt. No machine-wide flag is given,
    // which ties the result to the user's account.
    if (!CryptProtectData(&in, L"halvik", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
      throw std::runtime_error("CryptProtectData failed");
    std::string blob(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // The API allocates the output and leaves freeing it to the caller, so the bytes are copied
    // out first.
    LocalFree(out.pbData);
    return std::string(PREFIX) + std::string(SCHEME) + base64_encode(blob);
  }

  std::optional<std::string> unprotect(std::string_view stored) const override {
    if (!is_protected(stored)) return std::nullopt;
    stored.remove_prefix(PREFIX.size());
    // A value carrying the common prefix but another scheme's tag cannot be read by this cipher.
    if (!stored.starts_with(SCHEME)) return std::nullopt;
    stored.remove_prefix(SCHEME.size());
    auto blob = base64_decode(stored);
    if (!blob) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
      return std::nullopt;
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return plain;
  }
};

}  // namespace

// Windows keeps the keys itself, so the path is not needed.
std::unique_ptr<SecretCipher> make_user_cipher(const std::filesystem::path&) {
  return std::make_unique<DpapiCipher>();
}

}  // namespace hvk::platform
