#pragma once

// Mod files under their content's SHA-256 (lower-case hex): the same bytes are kept once.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "service/store/database.hpp"

namespace hvk::service {

class BlobStore {
 public:
  virtual ~BlobStore() = default;
  virtual void put(const std::string& sha256, const std::string& bytes) = 0;
  virtual std::optional<std::string> get(const std::string& sha256) = 0;
};

// Files in the data folder: mods/<first two digits>/<digest>.rwmod, written through a temporary
// file and one rename, so a reader never sees half a file.
class FileBlobStore final : public BlobStore {
 public:
  explicit FileBlobStore(std::filesystem::path root);
  void put(const std::string& sha256, const std::string& bytes) override;
  std::optional<std::string> get(const std::string& sha256) override;
  std::filesystem::path path_of(const std::string& sha256) const;

 private:
  std::filesystem::path root_;
};

// A table of the shared database, so that every service instance sees every file.
class SqlBlobStore final : public BlobStore {
 public:
  explicit SqlBlobStore(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  void put(const std::string& sha256, const std::string& bytes) override;
  std::optional<std::string> get(const std::string& sha256) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace hvk::service
