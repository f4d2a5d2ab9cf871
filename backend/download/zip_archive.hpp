#pragma once

// A libzip archive held open for reading or writing, closed (or discarded) with its owner.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct zip;

namespace hvk {

class ZipArchive {
 public:
  // Opens a file for reading; nothing when it holds no ZIP archive (missing, unreadable, empty or
  // without an archive directory). Throws std::runtime_error for an archive that is broken.
  static std::optional<ZipArchive> open_for_reading(const std::filesystem::path& path);
  // Creates or truncates an archive; throws std::runtime_error on failure.
  static ZipArchive create(const std::filesystem::path& path);

  ZipArchive(ZipArchive&&) noexcept = default;
  ZipArchive& operator=(ZipArchive&&) noexcept = default;
  ~ZipArchive() = default;

  zip* handle() const { return handle_.get(); }
  // The file the archive was opened from.
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t entry_count() const;
  // A member's name, decoded to UTF-8 (names without the UTF-8 flag are read as CP437 unless they
  // are valid UTF-8 already).
  std::string name(std::uint64_t index) const;
  // A member's name as stored.
  std::string raw_name(std::uint64_t index) const;
  // The archive's last error, as text.
  std::string error_text() const;

  // Writes a created archive; throws std::runtime_error on failure. The archive is then closed.
  void commit();

 private:
  struct Discard {
    void operator()(zip* archive) const noexcept;
  };
  ZipArchive(zip* archive, std::filesystem::path path) : handle_(archive), path_(std::move(path)) {}
  std::unique_ptr<zip, Discard> handle_;
  std::filesystem::path path_;
};

}  // namespace hvk
