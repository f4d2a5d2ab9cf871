/*
 * Finds a media type in a fixed table from the file's name alone; the file is never opened, so its
 * content plays no part.
 */
#include "backend/core/media_types.hpp"

#include <array>
#include <string>
#include <utility>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"

namespace hvk {

std::optional<std::string_view> media_type_of(const std::filesystem::path& file) {
  // The array's size must match its rows: a spare one would hold an empty extension and match
  // files that have none.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> TYPES{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".jpe", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".avif", "image/avif"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
  }};
  // The extension keeps its dot and is only the last one: "a.min.JS" looks up ".js". A name
  // without an extension gives "", which matches no row.
  const std::string extension = ascii_lower(path_text(file.extension()));
  for (const auto& [known, type] : TYPES)
    if (extension == known) return type;
  return std::nullopt;
}

}  // namespace hvk
