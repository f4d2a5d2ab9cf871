#include "backend/core/data_uri.hpp"

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <utility>

#include "backend/core/digest.hpp"
#include "backend/core/text.hpp"

namespace hvk {

std::string_view image_mime_type(const std::filesystem::path& path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".jpe", "image/jpeg"},
      {".bmp", "image/bmp"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/vnd.microsoft.icon"},
      {".svg", "image/svg+xml"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".avif", "image/avif"},
  }};
  const std::string extension = ascii_lower(path.extension().string());
  for (const auto& [known, type] : kTypes)
    if (extension == known) return type;
  return "image/png";
}

std::string image_data_uri(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("cannot open", path,
                                            std::error_code(errno, std::generic_category()));
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad())
    throw std::filesystem::filesystem_error("cannot read", path,
                                            std::make_error_code(std::errc::io_error));
  return "data:" + std::string(image_mime_type(path)) + ";base64," + base64_encode(bytes);
}

}  // namespace hvk
