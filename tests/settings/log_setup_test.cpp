/*
 * Checks the set-up of the program's logging: one daily file plus standard error, the record
 * format, appending, and the fallback when no file can be made. The loggers and sinks belong to
 * the whole process, so each test resets them before it starts and again at its end.
 */
#include "backend/settings/log_setup.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "backend/core/logging.hpp"
#include "backend/core/time_format.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk {
namespace {

TEST(Logging, SetUpOnceWithDailyFileAndRecordFormat) {
  reset_logging();
  test::TempDir dir;
  const AppPaths paths = AppPaths::under(dir.path(), dir.path());
  const std::filesystem::path file =
      log_dir(paths) / ("hvk-" + local_now(LOG_DATE_FORMAT) + ".log");

  const Logger first = init_logging(paths);
  const Logger second = init_logging(paths);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->name(), "hvk");
  // One sink for the file and one for standard error. The second init_logging returns the existing
  // logger and adds none, or each record would appear twice.
  EXPECT_EQ(installed_sink_count(), 2u);

  get_logger("backend.config")->warn("配置 {} 出错", "x");
  get_logger("backend.bridge")->debug("调试");
  get_logger("backend.bridge")->error("错误");

  const std::string text = test::read_file(file);
  // The first and last positions agree, so the start-up line does not occur twice. The list
  // comparison below shows that it is there.
  EXPECT_EQ(text.find("日志系统已初始化"), text.rfind("日志系统已初始化"));

  // The groups capture level, logger name and message. The time is matched only for its shape,
  // since its value changes from run to run.
  const std::regex record(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[([A-Z]+)\] ([a-z.]+): (.*))");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();  // Windows' line end
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, record)) << line;
    lines.push_back(m[1].str() + " " + m[2].str() + ": " + m[3].str());
  }
  // The debug record is expected too, so the file takes all levels, in the order they were logged.
  const std::vector<std::string> expected = {
      "INFO hvk: 日志系统已初始化，日志文件：" + file.string(),
      "WARNING backend.config: 配置 x 出错",
      "DEBUG backend.bridge: 调试",
      "ERROR backend.bridge: 错误",
  };
  EXPECT_EQ(lines, expected);
  reset_logging();
}

TEST(Logging, AppendsToTheDaysFile) {
  reset_logging();
  test::TempDir dir;
  const AppPaths paths = AppPaths::under(dir.path(), dir.path());
  const std::filesystem::path file =
      log_dir(paths) / ("hvk-" + local_now(LOG_DATE_FORMAT) + ".log");
  // Stands for an earlier run on the same day, whose records must stay at the head of the file.
  test::write_file(file, "earlier run\n");
  init_logging(paths);
  EXPECT_TRUE(test::read_file(file).starts_with("earlier run\n"));
  reset_logging();
}

TEST(Logging, ALogFolderThatCannotBeMadeIsSaidOnStandardError) {
  reset_logging();
  test::TempDir dir;
  const AppPaths paths = AppPaths::under(dir.path(), dir.path());
  // A file where the folder should be: refused even to root, unlike a read-only folder.
  test::write_file(log_dir(paths), "not a folder");

  ::testing::internal::CaptureStderr();
  // Capturing has already begun, so both the warning from the set-up itself and the later record
  // are caught.
  const Logger logger = init_logging(paths);
  logger->info("仍在运行");
  const std::string said = ::testing::internal::GetCapturedStderr();

  // Only the standard error sink is left, and the logger goes on working through it.
  EXPECT_EQ(installed_sink_count(), 1u);
  EXPECT_NE(said.find("[WARNING] hvk: 无法创建日志文件（"), std::string::npos) << said;
  EXPECT_NE(said.find("），日志只输出到标准错误"), std::string::npos) << said;
  EXPECT_NE(said.find("[INFO] hvk: 仍在运行"), std::string::npos) << said;
  // The file that blocks the folder is neither removed nor written to.
  EXPECT_EQ(test::read_file(log_dir(paths)), "not a folder");
  reset_logging();
}

}  // namespace
}  // namespace hvk
