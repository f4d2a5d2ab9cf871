/*
 * Encrypts and decrypts strings with AES-256-GCM under a key kept in a file. protect emits PREFIX,
 * the scheme and the base64 of nonce, ciphertext and tag; unprotect takes that layout apart and
 * returns nothing when the text, key or tag does not fit. Both get the key from load_key, which
 * caches it per object under a mutex and lets only protect create a missing file.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "backend/core/digest.hpp"
#include "backend/platform/secret_cipher.hpp"
#include "backend/platform/system.hpp"

namespace hvk::platform {
namespace {

constexpr std::string_view SCHEME = "aesgcm:";
constexpr std::size_t KEY_SIZE = 32;
// OpenSSL's default nonce length for GCM. No call sets a length on the context, so changing this
// value would require one.
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;

// Frees the context on every way out, throws included. The allocation can yield null, which both
// users test before anything else.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
  CipherContext() = default;
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
};

unsigned char* ubytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}
const unsigned char* ubytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Closes its descriptor at the end of the scope; the negative result of a failed open may be held
// too and is left alone.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void fail_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string read_key(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) fail_errno("cannot open secret key " + file.string());
  // One byte more than a key is asked for, so that an overlong file shows: a 40-byte file yields
  // 33 and is refused.
  std::string key(KEY_SIZE + 1, '\0');
  const ssize_t got = ::read(fd.get(), key.data(), key.size());
  if (got != static_cast<ssize_t>(KEY_SIZE))
    throw std::runtime_error("secret key has a wrong size");
  key.resize(KEY_SIZE);
  return key;
}

void write_new_key(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  ::chmod(file.parent_path().c_str(), 0700);
  // Written under a private name and linked into place, so no reader ever sees a short key.
  const std::filesystem::path temp = file.string() + "." + std::to_string(::getpid()) + ".tmp";
  {
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) fail_errno("cannot create secret key " + temp.string());
    const std::string key = random_bytes(KEY_SIZE);
    if (::write(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()) ||
        ::fsync(fd.get()) != 0)
      fail_errno("cannot write secret key " + temp.string());
  }
  // Unlike rename, link fails if the name exists. When two processes create a key at once, the
  // first one wins; the other gets EEXIST, drops its own key and goes on to read the winner's.
  const int linked = ::link(temp.c_str(), file.c_str());
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked != 0 && link_errno != EEXIST) {
    errno = link_errno;
    fail_errno("cannot store secret key " + file.string());
  }
}

class KeyFileCipher final : public SecretCipher {
 public:
  explicit KeyFileCipher(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

  std::string protect(std::string_view plain) const override {
    const std::string key = load_key(true);
    // Must be fresh for each call: repeating a nonce under one key breaks GCM's secrecy and its
    // protection against forgery.
    const std::string nonce = random_bytes(NONCE_SIZE);
    // GCM adds no padding, so the ciphertext is as long as the text. Five bytes become 12 + 5 + 16
    // = 33, or 44 base64 characters.
    std::string sealed(plain.size(), '\0');
    std::string tag(TAG_SIZE, '\0');
    CipherContext c;
    int length = 0;
    // The tag exists only after EncryptFinal, so it is fetched last.
    if (c.ctx == nullptr ||
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, ubytes(key), ubytes(nonce)) != 1 ||
        EVP_EncryptUpdate(c.ctx, ubytes(sealed), &length, ubytes(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, ubytes(sealed) + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_SIZE), tag.data()) !=
            1)
      throw std::runtime_error("secret encryption failed");
    return std::string(PREFIX) + std::string(SCHEME) + base64_encode(nonce + sealed + tag);
  }

  std::optional<std::string> unprotect(std::string_view stored) const override {
    if (!is_protected(stored)) return std::nullopt;
    stored.remove_prefix(PREFIX.size());
    if (!stored.starts_with(SCHEME)) return std::nullopt;
    stored.remove_prefix(SCHEME.size());
    const auto blob = base64_decode(stored);
    // Below 28 bytes the size subtraction further down would wrap around. Exactly 28 is valid and
    // stands for an empty text.
    if (!blob || blob->size() < NONCE_SIZE + TAG_SIZE) return std::nullopt;
    std::string key;
    try {
      // A newly made key could not open text sealed earlier, so a missing file is a failure here.
      key = load_key(false);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    const std::string_view all(*blob);
    const std::string_view nonce = all.substr(0, NONCE_SIZE);
    const std::string_view sealed = all.substr(NONCE_SIZE, all.size() - NONCE_SIZE - TAG_SIZE);
    std::string tag(all.substr(all.size() - TAG_SIZE));
    std::string plain(sealed.size(), '\0');
    CipherContext c;
    int length = 0;
    // The tag has to be set before DecryptFinal, which checks it. Until then `plain` holds
    // unverified bytes, so it is returned only after that check.
    if (c.ctx == nullptr ||
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, ubytes(key), ubytes(nonce)) != 1 ||
        EVP_DecryptUpdate(c.ctx, ubytes(plain), &length, ubytes(sealed),
                          static_cast<int>(sealed.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE), tag.data()) !=
            1 ||
        EVP_DecryptFinal_ex(c.ctx, ubytes(plain) + length, &length) != 1)
      return std::nullopt;
    return plain;
  }

 private:
  std::string load_key(bool create) const {
    // Held across the check, creation and read, so threads sharing this object load the key once.
    std::lock_guard lock(mutex_);
    if (!key_.empty()) return key_;
    std::error_code ec;
    if (create && !std::filesystem::exists(key_file_, ec)) write_new_key(key_file_);
    // Read back even after creating it, as another process's key may be the one in place. If this
    // throws, key_ stays empty and the next call tries again.
    key_ = read_key(key_file_);
    return key_;
  }

  std::filesystem::path key_file_;
  // Mutable because the const protect and unprotect fill the cache.
  mutable std::mutex mutex_;
  mutable std::string key_;
};

}  // namespace

std::unique_ptr<SecretCipher> make_key_file_cipher(std::filesystem::path key_file) {
  return std::make_unique<KeyFileCipher>(std::move(key_file));
}

std::unique_ptr<SecretCipher> make_user_cipher(const std::filesystem::path& home) {
  return make_key_file_cipher(user_data_dir(home) / "halvik" / "secret.key");
}

}  // namespace hvk::platform
