/*
 * Checks the cipher made for the current Windows user in both directions: protect followed by
 * unprotect must give the text back, and a value the cipher cannot open must give std::nullopt,
 * not an exception or an empty string.
 */
#include <gtest/gtest.h>

#include <string>

#include "backend/core/digest.hpp"
#include "backend/platform/secret_cipher.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

using platform::SecretCipher;

TEST(SecretCipherWin32, ProtectedTextComesBackForTheSameUser) {
  const test::TempDir home;
  const auto cipher = platform::make_user_cipher(home.path());
  for (const std::string& plain : {std::string("token-123"), std::string("密码 带空格"),
                                   std::string(), std::string(3000, 'x')}) {
    const std::string stored = cipher->protect(plain);
    EXPECT_TRUE(SecretCipher::is_protected(stored)) << stored;
    // An empty string is found at position 0 of any text, so this check would fail for it.
    if (!plain.empty()) {
      EXPECT_EQ(stored.find(plain), std::string::npos);
    }
    EXPECT_EQ(cipher->unprotect(stored), plain);
  }
  // Nothing is written for the key: DPAPI keeps it with the user's profile.
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(SecretCipherWin32, ForeignOrDamagedValuesGiveNothing) {
  const test::TempDir home;
  const auto cipher = platform::make_user_cipher(home.path());
  // One byte of the blob changed: its integrity check fails.
  std::string damaged = cipher->protect("secret");
  char& middle = damaged[damaged.size() / 2];
  // Swapping between A and B changes the character whatever it was and keeps it within the base64
  // alphabet, so the damage lies in the blob and not in its encoding.
  middle = middle == 'A' ? 'B' : 'A';
  const std::string prefix = std::string(SecretCipher::PREFIX) + "dpapi:";
  // The bare prefix must give nothing too, unlike a protected empty text, which comes back as an
  // empty string.
  const std::string cases[] = {
      prefix + base64_encode("not a protected blob at all"),
      prefix + base64_encode(std::string(64, '\0')),
      prefix + base64_encode(random_bytes(300)),
      prefix + "%%% not base64 %%%",
      prefix,
      std::string(SecretCipher::PREFIX) + "aes:" + base64_encode("another scheme"),
      damaged,
  };
  for (const std::string& stored : cases) {
    EXPECT_EQ(cipher->unprotect(stored), std::nullopt) << stored;
  }
}

}  // namespace
}  // namespace hvk
