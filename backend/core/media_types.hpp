#pragma once

// Media types by file extension (any case), for the page's files and the images sent to it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace hvk {

// Text types carry "; charset=utf-8". Nothing for an extension not known here.
std::optional<std::string_view> media_type_of(const std::filesystem::path& file);

}  // namespace hvk
