// Wires the parts together; nothing else lives here.

#include <cstdlib>

#include "backend/core/logger_names.hpp"
#include "backend/core/logging.hpp"
#include "backend/settings/app_paths.hpp"
#include "host/entry/entry_point.hpp"
#include "host/window/window_backend.hpp"

int main() {
  try {
    hvk::EntryPoint entry(hvk::AppPaths::detect(), hvk::default_window_backends(),
                          hvk::make_window_backend);
    return entry.run();
  } catch (const hvk::BackendError&) {
    // No back end started; the reasons are in the log.
    return EXIT_FAILURE;
  } catch (const std::exception& e) {
    hvk::get_logger(hvk::logger_names::ENTRY)->critical("启动失败：{}", e.what());
    return EXIT_FAILURE;
  }
}
