/*
 * Stores mod files under their SHA-256 digest, either as files below a root folder or as rows of
 * the mod_files table. Both stores keep what is already there when a digest is put again, and both
 * answer a missing digest with a null reader. A reader fixes the size when it is opened and then
 * serves pieces by offset, cutting a request at the end and throwing if the content no longer
 * reaches that size.
 */
#include "service/store/blob_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
    // write() may take only part of the bytes, so the loop goes on from done; an interrupted call
    // is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The bytes that `length` from `offset` covers in a file of `size`.
std::size_t within(std::uint64_t size, std::uint64_t offset, std::size_t length) {
  // The offset is tested first because size - offset is unsigned and would wrap. With size 100,
  // offset 90 and length 20 give 10 bytes, and offset 100 gives none.
  return offset >= size ? 0
                        : static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
}

class FileBlobReader final : public BlobReader {
 public:
  // Takes ownership of fd. The destructor does not run when a constructor throws, so the failure
  // path closes it here.
  explicit FileBlobReader(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      ::close(fd_);
      fail("cannot read mod file");
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~FileBlobReader() override { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  FileBlobReader(const FileBlobReader&) = delete;
  FileBlobReader& operator=(const FileBlobReader&) = delete;

  std::uint64_t size() const override { return size_; }

  std::string read(std::uint64_t offset, std::size_t length) override {
    std::string piece(within(size_, offset, length), '\0');
    std::size_t done = 0;
    while (done < piece.size()) {
      const ssize_t n =
          ::pread(fd_, piece.data() + done, piece.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot read mod file");
      // End of file before the expected size; without this check the loop would never finish.
      if (n == 0) throw std::runtime_error("mod file shorter than when opened");
      done += static_cast<std::size_t>(n);
    }
    return piece;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

class SqlBlobReader final : public BlobReader {
 public:
  SqlBlobReader(std::shared_ptr<Database> db, std::string sha256, std::uint64_t size)
      : db_(std::move(db)), sha256_(std::move(sha256)), size_(size) {}

  std::uint64_t size() const override { return size_; }

  std::string read(std::uint64_t offset, std::size_t length) override {
    const std::size_t wanted = within(size_, offset, length);
    // A read at or past the end is answered without a query.
    if (wanted == 0) return {};
    // substr() counts from 1.
    SqlRows rows = db_->query(
        "SELECT substr(content, $2, $3) FROM mod_files WHERE sha256 = $1",
        {sha256_, static_cast<std::int64_t>(offset + 1), static_cast<std::int64_t>(wanted)});
    // Each read is a query of its own, so the row may have gone since open(); that and a short
    // piece are both errors.
    if (rows.empty() || !rows[0][0] || rows[0][0]->size() != wanted)
      throw std::runtime_error("mod file shorter than when opened");
    return std::move(*rows[0][0]);
  }

 private:
  std::shared_ptr<Database> db_;
  std::string sha256_;
  std::uint64_t size_;
};

}  // namespace

FileBlobStore::FileBlobStore(std::filesystem::path root) : root_(std::move(root)) {
  std::filesystem::create_directories(root_);
}

std::filesystem::path FileBlobStore::path_of(const std::string& sha256) const {
  // Checked before the name becomes part of a path, so no separator or ".." gets in. A digest
  // starting "ab" lies in the subfolder "ab".
  if (!is_digest(sha256)) throw std::invalid_argument("not a SHA-256 digest");
  return root_ / sha256.substr(0, 2) / (sha256 + ".rwmod");
}

void FileBlobStore::put(const std::string& sha256, const std::string& bytes) {
  const std::filesystem::path target = path_of(sha256);
  if (std::filesystem::exists(target)) return;
  std::filesystem::create_directories(target.parent_path());
  // The bytes go to a temporary name in the target's own folder, because rename() is atomic only
  // within one file system. A reader finds the whole file or none.
  const std::filesystem::path temp = target.parent_path() / (".tmp-" + random_hex(8));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::runtime_error(std::string("cannot store mod file: ") + std::strerror(errno));
  try {
    write_all(fd, bytes);
    // Flushed before the rename, so the final name is not given to data that has yet to reach the
    // disk.
    if (::fsync(fd) != 0) throw std::runtime_error("fsync failed");
  } catch (...) {
    ::close(fd);
    std::filesystem::remove(temp);
    throw;
  }
  ::close(fd);
  std::filesystem::rename(temp, target);
}

std::unique_ptr<BlobReader> FileBlobStore::open(const std::string& sha256) {
  const int fd = ::open(path_of(sha256).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return nullptr;
    fail("cannot open mod file");
  }
  return std::make_unique<FileBlobReader>(fd);
}

void SqlBlobStore::put(const std::string& sha256, const std::string& bytes) {
  // The conflict clause keeps the existing row, also when two instances put the same digest at
  // once.
  db_->query("INSERT INTO mod_files (sha256, content) VALUES ($1, $2) ON CONFLICT DO NOTHING",
             {sha256, Bytes{bytes}});
}

std::unique_ptr<BlobReader> SqlBlobStore::open(const std::string& sha256) {
  const SqlRows rows =
      db_->query("SELECT length(content) FROM mod_files WHERE sha256 = $1", {sha256});
  if (rows.empty()) return nullptr;
  return std::make_unique<SqlBlobReader>(db_, sha256,
                                         static_cast<std::uint64_t>(as_int(rows[0][0])));
}

}  // namespace hvk::service
