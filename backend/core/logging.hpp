#pragma once

// One console sink and one daily file sink, shared by every named logger ("hvk" for the entry
// point, the module path such as "backend.config" for each area).

#include <spdlog/spdlog.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/core/app_paths.hpp"

namespace hvk {

using Logger = std::shared_ptr<spdlog::logger>;

inline constexpr spdlog::level::level_enum DEFAULT_LEVEL = spdlog::level::debug;

// logs/ in the application directory.
std::filesystem::path log_dir(const AppPaths& paths);

// Sets up both sinks and returns the "hvk" logger. A second call adds nothing and logs nothing.
// When the log file cannot be made, the console sink alone, with a warning on it saying why.
Logger init_logging(const AppPaths& paths, spdlog::level::level_enum level = DEFAULT_LEVEL);

// The named logger; records reach whatever sinks init_logging installed, before or after this call.
Logger get_logger(const std::string& name);

// Number of sinks installed by init_logging (0 before it ran).
std::size_t installed_sink_count();

// Adds or removes one more sink beside the installed ones (tests read records through it).
void attach_sink(const spdlog::sink_ptr& sink);
void detach_sink(const spdlog::sink_ptr& sink);

// Removes the installed sinks so a test can start over.
void reset_logging();

}  // namespace hvk
