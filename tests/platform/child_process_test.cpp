#include "backend/platform/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <system_error>

#include "tests/support/temp_dir.hpp"
#include "tests/support/wait.hpp"

namespace hvk::platform {
namespace {

namespace fs = std::filesystem;

class ChildProcessTest : public ::testing::Test {
 protected:
  fs::path script(const std::string& name, std::string_view text) {
    const fs::path path = dir_ / name;
    test::write_file(path, text);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  static std::string read_all(ChildProcess& child) {
    std::string out;
    char buffer[256];
    while (const std::size_t n = child.read_output(buffer, sizeof buffer))
      out.append(buffer, n);
    return out;
  }

  static std::string read_line(ChildProcess& child) {
    std::string line;
    char c = 0;
    while (child.read_output(&c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

  static int exit_code(ChildProcess& child) {
    std::optional<int> code;
    EXPECT_TRUE(test::wait_until([&] { return (code = child.poll()).has_value(); }));
    return code.value_or(-1000);
  }

  test::TempDir dir_;
};

TEST_F(ChildProcessTest, RunsInItsFolderWithItsArgumentsAndOnePipeForBothOutputs) {
  fs::create_directories(dir_ / "work");
  const fs::path program = script("child.sh",
                                  "#!/bin/sh\n"
                                  "echo \"cwd=$(pwd -P)\"\n"
                                  "printf 'arg=%s\\n' \"$@\"\n"
                                  "echo to-stderr >&2\n"
                                  "exit 7\n");
  const auto child = ChildProcess::spawn(program, {"-c", "a b;$(echo no)", ""}, dir_ / "work");
  EXPECT_GT(child->pid(), 0);
  EXPECT_EQ(read_all(*child), "cwd=" + fs::canonical(dir_ / "work").string() +
                                  "\narg=-c\narg=a b;$(echo no)\narg=\nto-stderr\n");
  EXPECT_EQ(exit_code(*child), 7);
  // Ended: stopping it again sends nothing and changes nothing.
  child->stop(std::chrono::seconds(1));
  EXPECT_EQ(child->poll(), 7);
}

TEST_F(ChildProcessTest, InheritsNoDescriptorButItsOutput) {
  const int open_fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(open_fd, 3);
  const fs::path program = script("fds.sh",
                                  "#!/bin/sh\n"
                                  "[ -e /proc/$$/fd/$1 ] && echo inherited || echo closed\n");
  const auto child = ChildProcess::spawn(program, {std::to_string(open_fd)}, dir_.path());
  EXPECT_EQ(read_all(*child), "closed\n");
  ::close(open_fd);
}

TEST_F(ChildProcessTest, StopSendsTheTerminateSignal) {
  const fs::path program = script("sleeper.sh", "#!/bin/sh\necho ready\nexec sleep 600\n");
  const auto child = ChildProcess::spawn(program, {}, dir_.path());
  ASSERT_EQ(read_line(*child), "ready");
  EXPECT_EQ(child->poll(), std::nullopt);
  child->stop(std::chrono::seconds(5));
  EXPECT_EQ(child->poll(), -15);
  char c = 0;
  EXPECT_EQ(child->read_output(&c, 1), 0u);
}

TEST_F(ChildProcessTest, StopKillsAChildThatIgnoresTheTerminateSignal) {
  const fs::path program = script("stubborn.py",
                                  "#!/usr/bin/env python3\n"
                                  "import signal, time\n"
                                  "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                  "print('ready', flush=True)\n"
                                  "time.sleep(600)\n");
  const auto child = ChildProcess::spawn(program, {}, dir_.path());
  ASSERT_EQ(read_line(*child), "ready");
  child->stop(std::chrono::seconds(1));
  EXPECT_EQ(child->poll(), -9);
}

TEST_F(ChildProcessTest, ProgramThatCannotStartIsAnError) {
  test::write_file(dir_ / "plain.txt", "text");
  fs::permissions(dir_ / "plain.txt", fs::perms::owner_read | fs::perms::owner_write);
  for (const fs::path& program : {dir_ / "missing", dir_ / "plain.txt"})
    EXPECT_THROW(ChildProcess::spawn(program, {}, dir_.path()), std::system_error) << program;
  const fs::path program = script("ok.sh", "#!/bin/sh\n");
  EXPECT_THROW(ChildProcess::spawn(program, {}, dir_ / "no-such-folder"), std::system_error);
}

}  // namespace
}  // namespace hvk::platform
