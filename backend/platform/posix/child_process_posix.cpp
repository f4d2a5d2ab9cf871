#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "backend/platform/child_process.hpp"
#include "backend/platform/posix/spawn_setup.hpp"

namespace hvk::platform {

const std::string_view EXECUTABLE_SUFFIX = "";

namespace {

// How often a reader looks for new output while the process runs.
constexpr std::chrono::milliseconds OUTPUT_POLL_INTERVAL{100};

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

class PosixChildProcess final : public ChildProcess {
 public:
  PosixChildProcess(pid_t pid, int log_fd, off_t read_from)
      : pid_(pid), log_fd_(log_fd), read_offset_(read_from) {}
  ~PosixChildProcess() override { ::close(log_fd_); }

  long pid() const override { return pid_; }

  std::optional<int> poll() override {
    std::lock_guard lock(mutex_);
    return reap(WNOHANG);
  }

  std::size_t read_output(char* buffer, std::size_t size, std::stop_token stop) override {
    bool ended = false;
    for (;;) {
      // Before reading: a client that never pauses must not keep a stopped reader going.
      if (stop.stop_requested()) return 0;
      // pread: the descriptor's own offset is the child's, always at the end (O_APPEND).
      const ssize_t n = ::pread(log_fd_, buffer, size, read_offset_);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno, "read");
      }
      if (n > 0) {
        read_offset_ += n;
        return static_cast<std::size_t>(n);
      }
      if (ended) return 0;
      // Once it has ended, one more read takes what it wrote last.
      if (poll()) {
        ended = true;
        continue;
      }
      std::unique_lock lock(wait_mutex_);
      wake_.wait_for(lock, stop, OUTPUT_POLL_INTERVAL, [] { return false; });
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
  // Read and write, appending: the child writes through its copy, we read with pread.
  const int log_fd_;
  off_t read_offset_;
  std::mutex mutex_;
  std::optional<int> exit_code_;
  std::mutex wait_mutex_;
  std::condition_variable_any wake_;
};

// The output file, opened for appending without following a link. A FIFO or device there would
// block or misbehave, so only a regular file is taken.
int open_output_log(const std::filesystem::path& path) {
  const int fd =
      ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) fail(errno, path.string());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    fail(error, path.string());
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    fail(EINVAL, path.string() + " is not a regular file");
  }
  // The child inherits the flags; O_NONBLOCK was only for opening.
  if (::fcntl(fd, F_SETFL, O_APPEND) != 0 ||
      (static_cast<std::uintmax_t>(info.st_size) > ChildProcess::OUTPUT_LOG_LIMIT &&
       ::ftruncate(fd, 0) != 0)) {
    const int error = errno;
    ::close(fd);
    fail(error, path.string());
  }
  return fd;
}

}  // namespace

bool is_runnable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::shared_ptr<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& working_dir,
                                                  const std::filesystem::path& output_log) {
  const std::string what = program.string();
  const int log_fd = open_output_log(output_log);
  struct stat info {};
  if (::fstat(log_fd, &info) != 0) {
    const int error = errno;
    ::close(log_fd);
    fail(error, output_log.string());
  }

  pid_t pid = 0;
  try {
    SpawnSetup setup(what);
    setup.set_streams(log_fd);
    setup.set_working_dir(working_dir);
    pid = setup.start(what, args);
  } catch (...) {
    ::close(log_fd);
    throw;
  }
  return std::make_shared<PosixChildProcess>(pid, log_fd, info.st_size);
}

}  // namespace hvk::platform
