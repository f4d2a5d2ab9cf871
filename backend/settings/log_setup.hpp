#pragma once

// The program's log: the console and a file per start under the application directory.

#include <filesystem>

#include "backend/core/logging.hpp"
#include "backend/settings/app_paths.hpp"

namespace hvk {

// logs/ in the application directory.
std::filesystem::path log_dir(const AppPaths& paths);

// Sets up both sinks and returns the "hvk" logger. A second call adds nothing and logs nothing.
// When the log file cannot be made, the console sink alone, with a warning on it saying why.
Logger init_logging(const AppPaths& paths, spdlog::level::level_enum level = DEFAULT_LEVEL);

}  // namespace hvk
