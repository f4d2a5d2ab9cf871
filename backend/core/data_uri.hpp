#pragma once

// Files handed to the page as data URIs: the page is served over HTTP and cannot load local paths.

#include <filesystem>
#include <string>
#include <string_view>

namespace hvk {

// The MIME type of an image file by its extension (any case); "image/png" when none is known.
std::string_view image_mime_type(const std::filesystem::path& path);

// "data:<type>;base64,<the file's bytes>". Throws std::filesystem::filesystem_error when the file
// cannot be read.
std::string image_data_uri(const std::filesystem::path& path);

}  // namespace hvk
