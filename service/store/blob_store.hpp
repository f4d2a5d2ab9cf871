#pragma once

// Mod files under their content's SHA-256 (lower-case hex): the same bytes are kept once. A file
// is written whole (uploads are capped by the transport) and read in pieces, so no download holds
// a whole file in memory.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "service/store/database.hpp"

namespace hvk::service {

// One stored file opened for reading. Files are never rewritten under their digest, so its size
// and bytes stay the same while it is open. Used by one thread at a time.
class BlobReader {
 public:
  virtual ~BlobReader() = default;
  virtual std::uint64_t size() const = 0;
  // `length` bytes from `offset` (fewer only past the end). Throws std::runtime_error when the
  // store fails.
  virtual std::string read(std::uint64_t offset, std::size_t length) = 0;
};

class BlobStore {
 public:
  virtual ~BlobStore() = default;
  virtual void put(const std::string& sha256, const std::string& bytes) = 0;
  // The file for reading; null when none is stored under `sha256`.
  virtual std::unique_ptr<BlobReader> open(const std::string& sha256) = 0;
};

// Files in the data folder: mods/<first two digits>/<digest>.rwmod, written through a temporary
// file and one rename, so a reader never sees half a file.
class FileBlobStore final : public BlobStore {
 public:
  explicit FileBlobStore(std::filesystem::path root);
  void put(const std::string& sha256, const std::string& bytes) override;
  std::unique_ptr<BlobReader> open(const std::string& sha256) override;
  std::filesystem::path path_of(const std::string& sha256) const;

 private:
  std::filesystem::path root_;
};

// A table of the shared database, so that every service instance sees every file; pieces are
// read with substr(), one statement each.
class SqlBlobStore final : public BlobStore {
 public:
  explicit SqlBlobStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  void put(const std::string& sha256, const std::string& bytes) override;
  std::unique_ptr<BlobReader> open(const std::string& sha256) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace hvk::service
