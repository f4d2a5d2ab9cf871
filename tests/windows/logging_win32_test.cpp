#include <gtest/gtest.h>

#include <filesystem>

#include "backend/core/logging.hpp"
#include "backend/settings/log_setup.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

// Players unpack the program under their own folders, whose names are often Chinese.
TEST(LoggingWin32, TheLogFileIsWrittenInAChineseNamedProgramFolder) {
  const test::TempDir dir;
  const AppPaths paths = AppPaths::under(dir / u8"游戏工具 目录", dir / "home");
  reset_logging();
  init_logging(paths)->info("中文日志行");

  std::filesystem::path written;
  for (const auto& entry : std::filesystem::directory_iterator(log_dir(paths)))
    written = entry.path();
  reset_logging();
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written.filename().string().starts_with("hvk-")) << written.filename().string();
  EXPECT_NE(test::read_file(written).find("中文日志行"), std::string::npos);
}

}  // namespace
}  // namespace hvk
