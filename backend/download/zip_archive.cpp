/*
 * Wraps a libzip handle so that it has one owner and its errors become exceptions. Reading starts
 * at open_for_reading(), writing at create(). A created archive reaches the disk only through
 * commit(); otherwise the owner's end discards the changes.
 */
#include "backend/download/zip_archive.hpp"

#include <zip.h>

#include <stdexcept>
#include <system_error>

#include "backend/core/failure_kind.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

std::string open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied before zip_error_fini(), which frees the text.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

void ZipArchive::Discard::operator()(zip* archive) const noexcept {
  zip_discard(archive);
}

std::optional<ZipArchive> ZipArchive::open_for_reading(const std::filesystem::path& path) {
  // file_size() reports an error through ec and a nonzero value, so ec is tested last.
  std::error_code ec;
  // libzip opens an empty file as an empty archive; it holds no archive at all.
  if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0 ||
      ec)
    return std::nullopt;
  int code = 0;
  zip* archive = zip_open(path_text(path).c_str(), ZIP_RDONLY, &code);
  if (archive != nullptr) return ZipArchive(archive, path);
  // These codes mean no archive could be found or read here; any other code counts as a corrupt
  // archive.
  switch (code) {
    case ZIP_ER_NOZIP:
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
      return std::nullopt;
    default:
      throw KindedError(FailureKind::CORRUPT, open_error_text(code));
  }
}

ZipArchive ZipArchive::create(const std::filesystem::path& path) {
  int code = 0;
  zip* archive = zip_open(path_text(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error(open_error_text(code));
  return ZipArchive(archive, path);
}

std::uint64_t ZipArchive::entry_count() const {
  // libzip gives -1 for a null handle, which is what remains after commit().
  const zip_int64_t count = zip_get_num_entries(handle(), 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string ZipArchive::name(std::uint64_t index) const {
  const char* text = zip_get_name(handle(), index, ZIP_FL_ENC_GUESS);
  if (text == nullptr) throw KindedError(FailureKind::CORRUPT, error_text());
  return text;
}

std::string ZipArchive::raw_name(std::uint64_t index) const {
  const char* text = zip_get_name(handle(), index, ZIP_FL_ENC_RAW);
  if (text == nullptr) throw KindedError(FailureKind::CORRUPT, error_text());
  return text;
}

std::string ZipArchive::error_text() const {
  return zip_strerror(handle());
}

void ZipArchive::commit() {
  // A failed zip_close() leaves the archive open, so its error can still be read and the handle
  // stays owned. After success the handle must be released, not reset, or it would be freed twice.
  if (zip_close(handle()) != 0) throw std::runtime_error(error_text());
  // zip_close freed the archive.
  (void)handle_.release();
}

}  // namespace hvk
