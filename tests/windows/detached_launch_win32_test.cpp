#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/core/path_text.hpp"
#include "backend/game/command_line.hpp"
#include "backend/platform/detached_launch.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"
#include "tests/windows/probe.hpp"

namespace hvk {
namespace {

struct LaunchCase {
  std::string raw_args;
  std::vector<std::string> received;
};

// The game's own launch: `cmd /c start "" "<exe>" <escaped text>`, from a folder with a Chinese
// name and a blank in it. The program must receive the user's text split as Windows splits it,
// with the command interpreter's special characters as typed.
TEST(DetachedLaunchWin32, TheStartedProgramReceivesTheTypedArgumentsIntact) {
  const test::TempDir dir;
  const LaunchCase cases[] = {
      {"-host 127.0.0.1 -port 5123", {"-host", "127.0.0.1", "-port", "5123"}},
      {"-name \"玩家 一号\" -x", {"-name", "玩家 一号", "-x"}},
      {"a&b c|d e<f g>h", {"a&b", "c|d", "e<f", "g>h"}},
      {"^caret (paren) 50%", {"^caret", "(paren)", "50%"}},
      {"", {}},
  };
  int number = 0;
  for (const LaunchCase& c : cases) {
    const std::filesystem::path folder =
        dir / (u8"游戏 目录 " + std::u8string(1, u8'0' + number++));
    const std::filesystem::path exe = test::copy_probe(folder, L"echo_args.exe");

    platform::launch_detached({
        .executable = exe,
        .arguments = {},
        .command_line = start_command_line(path_text(exe), c.raw_args),
        .working_dir = folder,
    });

    const std::filesystem::path report = folder / "arguments.json";
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(report); })) << c.raw_args;
    const auto received = nlohmann::json::parse(test::read_file(report));
    EXPECT_EQ(received["arguments"].get<std::vector<std::string>>(), c.received) << c.raw_args;
    EXPECT_TRUE(
        std::filesystem::equivalent(text_path(received["working_dir"].get<std::string>()), folder))
        << c.raw_args;
  }
}

// While it lives, the process works in another folder.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::filesystem::path& folder)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~CurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(before_, ignored);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// A portable launcher's folder is anyone's to write: a cmd.exe put there, or in the folder it
// works in, must never run in place of the system's command interpreter.
TEST(DetachedLaunchWin32, ACmdExeInTheCurrentFolderIsNeverRun) {
  const test::TempDir dir;
  const std::filesystem::path portable = dir / "portable";
  test::copy_probe(portable, L"cmd.exe");
  const CurrentFolder here(portable);
  const std::filesystem::path folder = dir / "game";
  const std::filesystem::path exe = test::copy_probe(folder, L"echo_args.exe");

  platform::launch_detached({
      .executable = exe,
      .arguments = {},
      .command_line = start_command_line(path_text(exe), "-x"),
      .working_dir = folder,
  });

  ASSERT_TRUE(test::wait_until([&] {
    return std::filesystem::exists(folder / "arguments.json") ||
           std::filesystem::exists(portable / "impostor-ran");
  }));
  EXPECT_FALSE(std::filesystem::exists(portable / "impostor-ran"));
  ASSERT_TRUE(std::filesystem::exists(folder / "arguments.json"));
  const auto received = nlohmann::json::parse(test::read_file(folder / "arguments.json"));
  EXPECT_EQ(received["arguments"], nlohmann::json::array({"-x"}));
}

}  // namespace
}  // namespace hvk
