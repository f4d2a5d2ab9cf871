// Wires the parts together; nothing else lives here.

#include <memory>

#include "backend/core/app_paths.hpp"
#include "backend/core/config.hpp"
#include "backend/core/logging.hpp"
#include "backend/platform/secret_cipher.hpp"

int main() {
  const hvk::AppPaths paths = hvk::AppPaths::detect();
  const hvk::Logger log = hvk::init_logging(paths);
  log->info("Halvik 启动，frozen={}", paths.packaged ? "True" : "False");

  hvk::Config config(paths.config_file(), hvk::platform::make_user_cipher(paths.home));
  log->info("配置已加载：{}", config.path().string());
  log->info("窗口与页面将在后续版本接入");
  return 0;
}
