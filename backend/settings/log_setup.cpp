/*
 * Sets up logging in two steps, console first, so that a failure to make the log file can still be
 * reported through the logger.
 */
#include "backend/settings/log_setup.hpp"

#include <string>

#include "backend/core/logger_names.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/time_format.hpp"
#include "backend/platform/error_text.hpp"

namespace hvk {

std::filesystem::path log_dir(const AppPaths& paths) {
  return paths.log_dir();
}

Logger init_logging(const AppPaths& paths, spdlog::level::level_enum level) {
  Logger hvk = get_logger(logger_names::ENTRY);
  // False stops here, before a second log file would be created and a second message logged.
  if (!install_console_sink(level)) return hvk;

  // A read-only application folder must not silence the program: the console still speaks.
  std::filesystem::path file;
  std::string file_failure;
  try {
    const std::filesystem::path dir = log_dir(paths);
    std::filesystem::create_directories(dir);
    file = dir / ("hvk-" + local_now(LOG_DATE_FORMAT) + ".log");
    install_file_sink(file, level);
  } catch (const std::filesystem::filesystem_error& e) {
    // This handler has to stand before the one for std::exception, its base class, which would
    // otherwise catch these errors too.
    file_failure = platform::error_text(e);
  } catch (const std::exception& e) {
    file_failure = e.what();
  }
  if (file_failure.empty())
    hvk->info("日志系统已初始化，日志文件：{}", path_text(file));
  else
    hvk->warn("无法创建日志文件（{}），日志只输出到标准错误", file_failure);
  return hvk;
}

}  // namespace hvk
