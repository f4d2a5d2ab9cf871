#pragma once

// A long-lived child process (the tunnel client) that may outlive this program, and the output it
// writes while it runs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace hvk::platform {

// ".exe" on Windows, nothing elsewhere.
extern const std::string_view EXECUTABLE_SUFFIX;

// Whether `path` names a regular file (links followed) that this user can start as a program:
// POSIX, one with execute permission for us; Windows, a program image ("MZ" at its start).
bool is_runnable_file(const std::filesystem::path& path);

class ChildProcess {
 public:
  static constexpr std::uintmax_t OUTPUT_LOG_LIMIT = 1 << 20;

  // Starts `program` (no shell, no search path) with `args` in `working_dir`.
  // POSIX: in a session of its own (no terminal's Ctrl-C or hang-up reaches it), standard input
  // from /dev/null, standard output and error appended to `output_log` (created with mode 0600;
  // a link or anything but a regular file there is refused; one grown past OUTPUT_LOG_LIMIT is
  // emptied first), so it runs on after this program ends. read_output() reads that file from
  // where it ended at the start.
  // Windows: a process group of its own without a console window, standard input inherited, both
  // outputs into one pipe that read_output() reads; `output_log` is not used.
  // Throws std::system_error when the program cannot be started.
  static std::shared_ptr<ChildProcess> spawn(const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const std::filesystem::path& working_dir,
                                             const std::filesystem::path& output_log);

  // Lets go of the output; the process itself is left alone.
  virtual ~ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  virtual long pid() const = 0;

  // The exit code once the process has ended (minus the signal number when a signal ended it),
  // nothing while it runs. Never blocks.
  virtual std::optional<int> poll() = 0;

  // Reads up to `size` bytes of the merged output, waiting while the process runs and has written
  // nothing new; 0 once it has ended and everything it wrote was read, and 0 as soon as `stop` is
  // requested. Meant for one reading thread, beside which the other members may be called. Throws
  // std::system_error on a read failure.
  virtual std::size_t read_output(char* buffer, std::size_t size, std::stop_token stop = {}) = 0;

  // Ends the process. POSIX: the terminate signal, up to `grace` to end, then the kill signal.
  // Windows: `taskkill /T /PID <pid> /F` (the process and its children, forced), given `grace` to
  // finish. Throws std::runtime_error (std::system_error for a failed system call) on failure.
  virtual void stop(std::chrono::seconds grace) = 0;

 protected:
  ChildProcess() = default;
};

}  // namespace hvk::platform
