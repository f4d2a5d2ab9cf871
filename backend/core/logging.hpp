#pragma once

// One console sink and one daily file sink, shared by every named logger ("hvk" for the entry
// point, the module path such as "backend.config" for each area).

#include <spdlog/spdlog.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace hvk {

using Logger = std::shared_ptr<spdlog::logger>;

inline constexpr spdlog::level::level_enum DEFAULT_LEVEL = spdlog::level::debug;

// Installs the console sink; false, adding nothing, when sinks are installed already.
bool install_console_sink(spdlog::level::level_enum level);
// Adds a file sink appending to `file`; throws when the file cannot be opened.
void install_file_sink(const std::filesystem::path& file, spdlog::level::level_enum level);

// The named logger; records reach whatever sinks init_logging installed, before or after this call.
Logger get_logger(const std::string& name);

// Number of sinks installed (0 before any).
std::size_t installed_sink_count();

// Adds or removes one more sink beside the installed ones (tests read records through it).
void attach_sink(const spdlog::sink_ptr& sink);
void detach_sink(const spdlog::sink_ptr& sink);

// Removes the installed sinks so a test can start over.
void reset_logging();

}  // namespace hvk
