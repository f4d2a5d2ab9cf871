/*
 * Starts real shell and Python scripts through ChildProcess and checks their life from spawn to
 * stop. A child writes to a log file, not a pipe, and read_output follows that file from where
 * this run began, so a test can compare what it reads with what the file holds. Several tests
 * first read a "ready" line, which proves that the script has got that far before it is stopped or
 * examined. poll gives nothing while the child runs, then its exit code, or the negative signal
 * number if a signal ended it.
 */
#include "backend/platform/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stop_token>
#include <system_error>
#include <thread>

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
    // The kernel starts a script through its #! line only if the file has execute permission.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  static std::string read_all(ChildProcess& child) {
    std::string out;
    char buffer[256];
    // Without a stop token, 0 comes once the child has ended and its output is used up, so this
    // loop lasts as long as the child does.
    while (const std::size_t n = child.read_output(buffer, sizeof buffer))
      out.append(buffer, n);
    return out;
  }

  static std::string read_line(ChildProcess& child) {
    std::string line;
    char c = 0;
    // Reading single bytes takes nothing beyond the newline, so a later read starts at the next
    // line. Output that ends without a newline is returned as far as it came.
    while (child.read_output(&c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

  static int exit_code(ChildProcess& child) {
    std::optional<int> code;
    // The code is kept from the very poll that ends the wait. If the wait times out, -1000 is
    // returned, which is neither an exit code (0 to 255) nor a negated signal number.
    EXPECT_TRUE(test::wait_until([&] { return (code = child.poll()).has_value(); }));
    return code.value_or(-1000);
  }

  fs::path log() const { return dir_ / "out.log"; }

  test::TempDir dir_;
};

TEST_F(ChildProcessTest, RunsInItsFolderWithItsArgumentsAndOneLogForBothOutputs) {
  fs::create_directories(dir_ / "work");
  const fs::path program = script("child.sh",
                                  "#!/bin/sh\n"
                                  "echo \"cwd=$(pwd -P)\"\n"
                                  "printf 'arg=%s\\n' \"$@\"\n"
                                  "echo to-stderr >&2\n"
                                  "exit 7\n");
  // The space, the semicolon, the $(echo no) and the empty argument must arrive unchanged, one per
  // line. Were the command line put through a shell, they would be split, run or lost.
  const auto child =
      ChildProcess::spawn(program, {"-c", "a b;$(echo no)", ""}, dir_ / "work", log());
  EXPECT_GT(child->pid(), 0);
  // pwd -P prints the path with links resolved, so the expected folder is made canonical too; the
  // temporary folder may lie behind a link.
  EXPECT_EQ(read_all(*child), "cwd=" + fs::canonical(dir_ / "work").string() +
                                  "\narg=-c\narg=a b;$(echo no)\narg=\nto-stderr\n");
  EXPECT_EQ(exit_code(*child), 7);
  // Ended: stopping it again sends nothing and changes nothing.
  child->stop(std::chrono::seconds(1));
  EXPECT_EQ(child->poll(), 7);
}

TEST_F(ChildProcessTest, InheritsNoDescriptorButItsOutput) {
  const int open_fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  // 0 to 2 are the child's own standard streams, so such a number would prove nothing about
  // inheritance.
  ASSERT_GE(open_fd, 3);
  const fs::path program = script("fds.sh",
                                  "#!/bin/sh\n"
                                  "[ -e /proc/$$/fd/$1 ] && echo inherited || echo closed\n");
  const auto child = ChildProcess::spawn(program, {std::to_string(open_fd)}, dir_.path(), log());
  EXPECT_EQ(read_all(*child), "closed\n");
  ::close(open_fd);
}

TEST_F(ChildProcessTest, StopSendsTheTerminateSignal) {
  // exec puts sleep in the shell's place under the same pid, so the process that gets the signal
  // is the sleeper itself.
  const fs::path program = script("sleeper.sh", "#!/bin/sh\necho ready\nexec sleep 600\n");
  const auto child = ChildProcess::spawn(program, {}, dir_.path(), log());
  ASSERT_EQ(read_line(*child), "ready");
  EXPECT_EQ(child->poll(), std::nullopt);
  child->stop(std::chrono::seconds(5));
  // SIGTERM is 15. The value is there at once, without waiting, so stop has already seen the child
  // end.
  EXPECT_EQ(child->poll(), -15);
  char c = 0;
  EXPECT_EQ(child->read_output(&c, 1), 0u);
}

TEST_F(ChildProcessTest, StopKillsAChildThatIgnoresTheTerminateSignal) {
  // The signal is ignored before "ready" is printed, so a stop after that line cannot come too
  // early. Without the flush Python would hold the line back in its buffer, as its output is a
  // file, and the test would wait out the sleep.
  const fs::path program = script("stubborn.py",
                                  "#!/usr/bin/env python3\n"
                                  "import signal, time\n"
                                  "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                  "print('ready', flush=True)\n"
                                  "time.sleep(600)\n");
  const auto child = ChildProcess::spawn(program, {}, dir_.path(), log());
  ASSERT_EQ(read_line(*child), "ready");
  child->stop(std::chrono::seconds(1));
  // SIGKILL is 9: the one second of grace passed without effect, and the child was then killed.
  EXPECT_EQ(child->poll(), -9);
}

TEST_F(ChildProcessTest, ProgramThatCannotStartIsAnError) {
  test::write_file(dir_ / "plain.txt", "text");
  fs::permissions(dir_ / "plain.txt", fs::perms::owner_read | fs::perms::owner_write);
  // One program does not exist, the other lacks execute permission. Either fault must come out of
  // spawn as an exception, not as a child that starts and ends with an error code.
  for (const fs::path& program : {dir_ / "missing", dir_ / "plain.txt"})
    EXPECT_THROW(ChildProcess::spawn(program, {}, dir_.path(), log()), std::system_error)
        << program;
  const fs::path program = script("ok.sh", "#!/bin/sh\n");
  EXPECT_THROW(ChildProcess::spawn(program, {}, dir_ / "no-such-folder", log()), std::system_error);
}

TEST_F(ChildProcessTest, AppendsToItsLogAndReadsOnlyWhatThisRunWrote) {
  test::write_file(log(), "from an earlier run\n");
  const fs::path program = script("child.sh", "#!/bin/sh\necho this run\n");
  const auto child = ChildProcess::spawn(program, {}, dir_.path(), log());
  // The two checks differ on purpose: reading begins where this run's output begins, while the
  // file keeps the earlier text.
  EXPECT_EQ(read_all(*child), "this run\n");
  EXPECT_EQ(test::read_file(log()), "from an earlier run\nthis run\n");
}

TEST_F(ChildProcessTest, LogPastItsLimitBeginsAnew) {
  // One byte past the limit is enough. The old text must be gone from the file itself, not just
  // skipped when reading.
  test::write_file(log(), std::string(ChildProcess::OUTPUT_LOG_LIMIT + 1, 'x'));
  const fs::path program = script("child.sh", "#!/bin/sh\necho fresh\n");
  const auto child = ChildProcess::spawn(program, {}, dir_.path(), log());
  EXPECT_EQ(read_all(*child), "fresh\n");
  EXPECT_EQ(test::read_file(log()), "fresh\n");
}

// It must run on when this program ends: no terminal signal of ours, no pipe of ours.
TEST_F(ChildProcessTest, RunsInASessionOfItsOwnWithNothingToReadAndItsLogAsOutput) {
  const fs::path program = script("sleeper.sh", "#!/bin/sh\necho ready\nexec sleep 600\n");
  const auto child = ChildProcess::spawn(program, {}, dir_.path(), log());
  ASSERT_EQ(read_line(*child), "ready");
  const auto pid = static_cast<pid_t>(child->pid());
  // A process that leads its session has its own pid as session id, and the same holds for its
  // process group. A Ctrl-C at the terminal goes to the foreground group, so it does not reach
  // this child.
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_NE(::getsid(pid), ::getsid(0));
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_NE(::getpgid(pid), ::getpgrp());
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  EXPECT_EQ(fs::read_symlink(fds / "0"), "/dev/null");
  EXPECT_EQ(fs::read_symlink(fds / "1"), log());
  EXPECT_EQ(fs::read_symlink(fds / "2"), log());
  EXPECT_EQ(fs::status(log()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  child->stop(std::chrono::seconds(5));
}

TEST_F(ChildProcessTest, ReadingEndsWhenStopIsRequestedWhileTheChildRuns) {
  const fs::path program = script("sleeper.sh", "#!/bin/sh\necho ready\nexec sleep 600\n");
  const auto child = ChildProcess::spawn(program, {}, dir_.path(), log());
  ASSERT_EQ(read_line(*child), "ready");
  std::stop_source stop;
  // The child prints nothing after "ready", so the stop request alone can end this read. The test
  // holds whether the request comes before the read or during it; if it went unnoticed, join would
  // wait for the sleeper.
  std::thread reader([&] {
    char c = 0;
    EXPECT_EQ(child->read_output(&c, 1, stop.get_token()), 0u);
  });
  stop.request_stop();
  reader.join();
  // Ending the reading must leave the child running.
  EXPECT_EQ(child->poll(), std::nullopt);
  child->stop(std::chrono::seconds(5));
}

TEST_F(ChildProcessTest, StoppedReadingEndsAlsoWithOutputWaiting) {
  const fs::path program = script("chatty.sh", "#!/bin/sh\nwhile :; do echo tick; done\n");
  const auto child = ChildProcess::spawn(program, {}, dir_.path(), log());
  ASSERT_TRUE(test::wait_until([&] { return fs::file_size(log()) > 0; }));
  std::stop_source stop;
  // Requested before the read and with data in the log: the request wins, and no byte is
  // delivered.
  stop.request_stop();
  char buffer[64];
  EXPECT_EQ(child->read_output(buffer, sizeof buffer, stop.get_token()), 0u);
  child->stop(std::chrono::seconds(5));
}

TEST_F(ChildProcessTest, LogThatIsALinkOrNoRegularFileIsRefused) {
  const fs::path program = script("child.sh", "#!/bin/sh\necho written\n");
  test::write_file(dir_ / "victim.txt", "keep");
  fs::create_symlink(dir_ / "victim.txt", dir_ / "to-victim.log");
  fs::create_symlink(dir_ / "nowhere.txt", dir_ / "dangling.log");
  fs::create_directories(dir_ / "folder.log");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.log").c_str(), 0600), 0);
  // Following the first link would write into victim.txt and following the second would create
  // nowhere.txt, which the checks after the loop rule out. A fifo opened for writing can block
  // until a reader comes, so it has to be refused without waiting.
  for (const char* name : {"to-victim.log", "dangling.log", "folder.log", "fifo.log"})
    EXPECT_THROW(ChildProcess::spawn(program, {}, dir_.path(), dir_ / name), std::system_error)
        << name;
  EXPECT_EQ(test::read_file(dir_ / "victim.txt"), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.txt"));
}

TEST_F(ChildProcessTest, RunnableFilesAreRegularFilesWeMayExecute) {
  const fs::path program = script("ok.sh", "#!/bin/sh\n");
  test::write_file(dir_ / "notes.txt", "text");
  fs::permissions(dir_ / "notes.txt", fs::perms(0644));
  fs::create_symlink(program, dir_ / "link-to-program");
  fs::create_symlink(dir_ / "notes.txt", dir_ / "link-to-notes");
  const std::pair<fs::path, bool> cases[] = {
      {program, true},
      {dir_ / "link-to-program", true},
      {dir_ / "notes.txt", false},
      {dir_ / "link-to-notes", false},
      {dir_.path(), false},
      {dir_ / "missing", false},
  };
  // A link is judged by what it points to. Folders often carry execute permission too, so that bit
  // alone must not make them runnable.
  for (const auto& [path, runnable] : cases)
    EXPECT_EQ(is_runnable_file(path), runnable) << path;
}

}  // namespace
}  // namespace hvk::platform
