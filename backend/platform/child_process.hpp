#pragma once

// A child process whose standard output and standard error arrive through one pipe that the
// parent reads.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hvk::platform {

// ".exe" on Windows, nothing elsewhere.
extern const std::string_view kExecutableSuffix;

class ChildProcess {
 public:
  // Starts `program` (no shell, no search path) with `args` in `working_dir`. Standard input is
  // inherited. Throws std::system_error when the program cannot be started.
  static std::shared_ptr<ChildProcess> spawn(const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const std::filesystem::path& working_dir);

  // Closes the pipe; the process itself is left alone.
  virtual ~ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  virtual long pid() const = 0;

  // The exit code once the process has ended (minus the signal number when a signal ended it),
  // nothing while it runs. Never blocks.
  virtual std::optional<int> poll() = 0;

  // Reads up to `size` bytes of the merged output; 0 at the end of the stream, which comes when
  // every holder of the pipe's other end has ended. Meant for one reading thread, beside which the
  // other members may be called. Throws std::system_error on a read failure.
  virtual std::size_t read_output(char* buffer, std::size_t size) = 0;

  // Ends the process. POSIX: the terminate signal, up to `grace` to end, then the kill signal.
  // Windows: `taskkill /T /PID <pid> /F` (the process and its children, forced), given `grace` to
  // finish. Throws std::runtime_error (std::system_error for a failed system call) on failure.
  virtual void stop(std::chrono::seconds grace) = 0;

 protected:
  ChildProcess() = default;
};

}  // namespace hvk::platform
