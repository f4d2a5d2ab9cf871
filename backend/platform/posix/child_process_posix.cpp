#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "backend/platform/child_process.hpp"

extern char** environ;

namespace hvk::platform {

const std::string_view kExecutableSuffix = "";

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

class PosixChildProcess final : public ChildProcess {
 public:
  PosixChildProcess(pid_t pid, int read_fd) : pid_(pid), read_fd_(read_fd) {}
  ~PosixChildProcess() override { ::close(read_fd_); }

  long pid() const override { return pid_; }

  std::optional<int> poll() override {
    std::lock_guard lock(mutex_);
    return reap(WNOHANG);
  }

  std::size_t read_output(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(read_fd_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) fail(errno, "read");
    }
  }

  void stop(std::chrono::seconds grace) override {
    using Clock = std::chrono::steady_clock;
    std::lock_guard lock(mutex_);
    if (reap(WNOHANG)) return;
    if (::kill(pid_, SIGTERM) != 0) fail(errno, "kill");
    const auto deadline = Clock::now() + grace;
    while (!reap(WNOHANG)) {
      if (Clock::now() >= deadline) {
        if (::kill(pid_, SIGKILL) != 0) fail(errno, "kill");
        reap(0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  // Collects the exit status once. After that the id may name another process, so nothing is
  // ever sent to it again.
  std::optional<int> reap(int options) {
    if (exit_code_) return exit_code_;
    int status = 0;
    pid_t r = 0;
    do {
      r = ::waitpid(pid_, &status, options);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return std::nullopt;
    if (r < 0) {
      // Collected elsewhere (SIGCHLD ignored): it has ended, its code is lost.
      if (errno == ECHILD) return exit_code_ = 0;
      fail(errno, "waitpid");
    }
    exit_code_ = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    return exit_code_;
  }

  const pid_t pid_;
  const int read_fd_;
  std::mutex mutex_;
  std::optional<int> exit_code_;
};

// posix_spawn's C structures, released whatever happens.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& working_dir) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail(errno, "pipe");

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&setup.actions, working_dir.c_str());
  // The child may outlive this program: it must not keep this program's sockets and files open.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  // The child starts with default signal handling, whatever this process ignores or blocks
  // (the loopback server ignores SIGPIPE).
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setsigmask(&setup.attr, &no_mask);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program_text = program.string();
  std::vector<std::string> owned = args;
  std::vector<char*> argv;
  argv.push_back(program_text.data());
  for (std::string& arg : owned)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    fail(rc, program_text);
  }
  return std::make_shared<PosixChildProcess>(pid, fds[0]);
}

}  // namespace hvk::platform
