#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <random>
#include <string>

#include "backend/core/path_text.hpp"
#include "backend/game/game_processes.hpp"
#include "backend/platform/child_process.hpp"
#include "backend/platform/processes.hpp"
#include "backend/platform/win32/hidden_command.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"
#include "tests/windows/probe.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

// An image name no other process has, so taskkill ends only ours.
std::wstring unique_image(const std::wstring& kind) {
  std::random_device random;
  return kind + L"_" + std::to_wstring(random()) + L".exe";
}

std::string narrow_ascii(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

class StartedProbe {
 public:
  StartedProbe(const std::filesystem::path& exe)
      : process_(platform::ChildProcess::spawn(exe, {}, exe.parent_path(), {})) {}
  ~StartedProbe() {
    if (!process_->poll()) {
      try {
        process_->stop(std::chrono::seconds(5));
      } catch (const std::exception&) {
        // Already gone.
      }
    }
  }
  StartedProbe(const StartedProbe&) = delete;
  StartedProbe& operator=(const StartedProbe&) = delete;

  platform::ChildProcess& process() { return *process_; }

 private:
  std::shared_ptr<platform::ChildProcess> process_;
};

TEST(ProcessesWin32, TaskkillEndsARunningProcessByItsImageName) {
  const test::TempDir dir;
  const std::wstring image = unique_image(L"sleeper");
  StartedProbe sleeper(test::copy_probe(dir.path(), image));
  ASSERT_FALSE(sleeper.process().poll().has_value());

  const platform::CommandResult result =
      platform::end_processes_by_image(narrow_ascii(image), {}, 20s);

  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(test::wait_until([&] { return sleeper.process().poll().has_value(); }));
}

TEST(ProcessesWin32, TaskkillAnswersNotFoundForAnImageNoProcessHas) {
  const auto started = std::chrono::steady_clock::now();
  platform::CommandResult result;
  try {
    result = platform::end_processes_by_image(narrow_ascii(unique_image(L"nobody")), {}, 10s);
  } catch (const std::runtime_error& e) {
    // Past its time-out the command is given up, and the caller is not held much longer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << e.what();
    if (test::running_under_wine())
      GTEST_SKIP() << "Wine 8's taskkill, started hidden with its output piped, does not end when "
                      "no process has the name (from a console it answers 128 at once)";
    throw;
  }
  // Windows' code for "no such process".
  EXPECT_EQ(result.exit_code, 128) << result.out << result.err;
}

TEST(ProcessesWin32, AHiddenCommandStillRunningAtItsTimeOutIsEndedAndSaidSo) {
  const test::TempDir dir;
  const std::filesystem::path sleeper = test::copy_probe(dir.path(), unique_image(L"sleeper"));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(platform::win32::run_hidden_command("\"" + path_text(sleeper) + "\"", 2s),
               std::runtime_error);
  // The sleeper would take two minutes; its pipes must not hold the caller that long.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(ProcessesWin32, TheProcessQueryNeverNamesAProcessThatIsNotAGame) {
  const platform::ProcessTable table = platform::query_processes();
  if (test::running_under_wine()) {
    // Wine's tasklist prints nothing at all: no lines, so no game.
    EXPECT_TRUE(table.tasklist_lines.empty());
    EXPECT_TRUE(game_procs(table, GameProgram{}).empty());
    return;
  }
  // On Windows the test program itself is listed.
  ASSERT_FALSE(table.tasklist_lines.empty());
  for (const GameProcess& game : game_procs(table, GameProgram{}))
    EXPECT_TRUE(is_game_image(game.image));
}

TEST(ProcessesWin32, AWindowThatStopsAnsweringIsSeenAsHung) {
  const test::TempDir dir;
  StartedProbe probe(test::copy_probe(dir.path(), unique_image(L"hung_window")));
  const auto pid = static_cast<std::int64_t>(probe.process().pid());

  std::vector<std::uintptr_t> windows;
  ASSERT_TRUE(test::wait_until([&] {
    windows = platform::process_windows(pid);
    return !windows.empty();
  }));
  EXPECT_TRUE(platform::window_responding(windows.front()));
  EXPECT_FALSE(windows_hung(windows, platform::window_responding));

  test::write_file(dir / "stop-answering", "");
  // Windows calls a window hung after some seconds without an answer.
  EXPECT_TRUE(test::wait_until([&] { return !platform::window_responding(windows.front()); },
                               std::chrono::seconds(30)));
  EXPECT_TRUE(windows_hung(platform::process_windows(pid), platform::window_responding));
  // Another process's windows are not this one's.
  EXPECT_TRUE(platform::process_windows(static_cast<std::int64_t>(GetCurrentProcessId())).empty());
}

}  // namespace
}  // namespace hvk
