#include "service/store/blob_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "service/domain/tokens.hpp"

namespace hvk::service {
namespace {

bool is_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

FileBlobStore::FileBlobStore(std::filesystem::path root) : root_(std::move(root)) {
  std::filesystem::create_directories(root_);
}

std::filesystem::path FileBlobStore::path_of(const std::string& sha256) const {
  if (!is_digest(sha256)) throw std::invalid_argument("not a SHA-256 digest");
  return root_ / sha256.substr(0, 2) / (sha256 + ".rwmod");
}

void FileBlobStore::put(const std::string& sha256, const std::string& bytes) {
  const std::filesystem::path target = path_of(sha256);
  if (std::filesystem::exists(target)) return;
  std::filesystem::create_directories(target.parent_path());
  const std::filesystem::path temp = target.parent_path() / (".tmp-" + random_hex(8));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::runtime_error(std::string("cannot store mod file: ") + std::strerror(errno));
  try {
    write_all(fd, bytes);
    if (::fsync(fd) != 0) throw std::runtime_error("fsync failed");
  } catch (...) {
    ::close(fd);
    std::filesystem::remove(temp);
    throw;
  }
  ::close(fd);
  std::filesystem::rename(temp, target);
}

std::optional<std::string> FileBlobStore::get(const std::string& sha256) {
  std::ifstream in(path_of(sha256), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

void SqlBlobStore::put(const std::string& sha256, const std::string& bytes) {
  db_->query("INSERT INTO mod_files (sha256, content) VALUES ($1, $2) ON CONFLICT DO NOTHING",
             {sha256, Bytes{bytes}});
}

std::optional<std::string> SqlBlobStore::get(const std::string& sha256) {
  const SqlRows rows = db_->query("SELECT content FROM mod_files WHERE sha256 = $1", {sha256});
  if (rows.empty()) return std::nullopt;
  return as_string(rows[0][0]);
}

}  // namespace hvk::service
