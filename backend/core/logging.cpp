/*
 * Hands out named loggers that all write to the same two distributing sinks, one for the installed
 * console and file sinks and one for sinks attached beside them. Loggers hold the distributors,
 * not the final sinks, so a sink added later also receives records from loggers made earlier. The
 * root's mutex guards the logger map and the check before the console is added.
 */
#include "backend/core/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <map>
#include <mutex>

namespace hvk {
namespace {

// Level names as the log format shows them (spdlog's own are lower case and say "warning" as
// "warn").
class LevelNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  // Formatters are cloned when one is shared out among several sinks; a new object is enough, as
  // the flag has no state.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelNameFlag>();
  }

 private:
  static std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
      case spdlog::level::trace:
      // Trace has no name of its own in the log and shows as DEBUG.
      case spdlog::level::debug:
        return "DEBUG";
      case spdlog::level::info:
        return "INFO";
      case spdlog::level::warn:
        return "WARNING";
      case spdlog::level::err:
        return "ERROR";
      default:
        return "CRITICAL";
    }
  }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  // The flag must be registered before set_pattern, which compiles the pattern with the flags
  // known by then.
  formatter->add_flag<LevelNameFlag>('*');
  formatter->set_pattern("%Y-%m-%d %H:%M:%S [%*] %n: %v");
  return formatter;
}

// The root every named logger writes to; the installed sinks fill it.
struct Root {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::dist_sink_mt> extra =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, Logger, std::less<>> loggers;
};

Root& root() {
  // Built on first use, so a logger may be fetched even while other globals are being initialised.
  static Root instance;
  return instance;
}

}  // namespace

Logger get_logger(const std::string& name) {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(name); it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(name, spdlog::sinks_init_list{r.sink, r.extra});
  // The logger lets everything through and leaves filtering to the sinks. Flushing at the same
  // level writes out each record at once instead of when a buffer fills.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  r.loggers.emplace(name, logger);
  return logger;
}

bool install_console_sink(spdlog::level::level_enum level) {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  // Keeps a second call from doubling every line. A file sink counts as well, so the console has
  // to be installed first; attached sinks do not count.
  if (!r.sink->sinks().empty()) return false;
  auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  console->set_formatter(make_formatter());
  console->set_level(level);
  // This level stands before every installed sink: the file sink gets nothing below it, even if
  // its own level is lower.
  r.sink->set_level(level);
  r.sink->add_sink(console);
  return true;
}

void install_file_sink(const std::filesystem::path& file, spdlog::level::level_enum level) {
  // The native form: wide on Windows, where spdlog takes wide file names.
  auto file_sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.native(), false);
  file_sink->set_formatter(make_formatter());
  file_sink->set_level(level);
  root().sink->add_sink(file_sink);
}

std::size_t installed_sink_count() {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  return r.sink->sinks().size();
}

void attach_sink(const spdlog::sink_ptr& sink) {
  // Replaces whatever format the sink had, so its lines match the installed ones.
  sink->set_formatter(make_formatter());
  root().extra->add_sink(sink);
}

void detach_sink(const spdlog::sink_ptr& sink) {
  root().extra->remove_sink(sink);
}

void reset_logging() {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  // Loggers and attached sinks stay. Existing loggers still point at this distributor and write to
  // whatever is installed next.
  r.sink->set_sinks({});
}

}  // namespace hvk
