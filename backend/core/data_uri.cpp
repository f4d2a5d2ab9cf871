/*
 * Reads a whole image file into memory and returns it as a base64 data URI. The type is taken from
 * the extension alone, not from the bytes.
 */
#include "backend/core/data_uri.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "backend/core/digest.hpp"
#include "backend/core/media_types.hpp"

namespace hvk {

std::string_view image_mime_type(const std::filesystem::path& path) {
  return media_type_of(path).value_or("image/png");
}

std::string image_data_uri(const std::filesystem::path& path) {
  // Binary mode stops Windows from translating line endings, which would corrupt the image.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("cannot open", path,
                                            std::error_code(errno, std::generic_category()));
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad())
    throw std::filesystem::filesystem_error("cannot read", path,
                                            std::make_error_code(std::errc::io_error));
  // Base64 turns every 3 bytes into 4 characters, so a 3 MB image becomes about 4 MB of text.
  return "data:" + std::string(image_mime_type(path)) + ";base64," + base64_encode(bytes);
}

}  // namespace hvk
