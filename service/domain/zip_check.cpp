/*
 * Opens the bytes in memory as a read-only archive and reports whether it has any entries.
 */
#include "service/domain/zip_check.hpp"

#include <zip.h>

namespace hvk::service {

bool is_usable_zip(const std::string& bytes) {
  if (bytes.size() < 22) return false;  // shorter than an empty archive's end record
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves `bytes` owned by the caller; libzip reads them in place.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return false;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (!archive) {
    // A failed open leaves the source with us; after a successful one zip_discard releases it.
    zip_source_free(source);
    return false;
  }
  const bool has_members = zip_get_num_entries(archive, 0) > 0;
  zip_discard(archive);
  return has_members;
}

}  // namespace hvk::service
