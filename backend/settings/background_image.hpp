#pragma once

// The appearance's background picture: a copy of the user's chosen file in the application
// folder, and its bytes as a data URI for the page.

#include <filesystem>
#include <string>

#include "backend/core/outcome.hpp"
#include "backend/settings/app_paths.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

struct BackgroundSet {
  // The copy: backgrounds/bg<ext> below the application folder.
  std::filesystem::path path;
  // Its data URI; empty when the copy could not be read back.
  std::string data_uri;
};

// backgrounds/bg<ext>: the chosen file's extension in lower case, ".png" without one.
std::filesystem::path background_file(const AppPaths& paths, const std::filesystem::path& chosen);

// Copies `chosen` over the background file. Refused when `chosen` is no regular file or the copy
// fails.
Outcome<BackgroundSet> set_background_image(const AppPaths& paths,
                                            const std::filesystem::path& chosen);

// The stored background picture (appearance.background_image) as a data URI; empty when none is
// stored or it cannot be read.
std::string background_image_data(const Config& config);

}  // namespace hvk
