#pragma once

// Runs the one tunnel client process: writes its configuration file, starts and stops it, keeps
// its recent output and reports its status. The client is never stopped on the program's own
// initiative, also not at exit: a game may still be using the tunnel. So that it outlives the
// program, on POSIX it runs in a session of its own and writes its output to a log file beside its
// configuration file, which a reader thread follows for as long as the client runs.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/core/background_jobs.hpp"
#include "backend/core/logging.hpp"
#include "backend/core/outcome.hpp"
#include "backend/settings/app_paths.hpp"
#include "backend/tunnel/frp_config.hpp"
#include "backend/tunnel/frp_output.hpp"
#include "backend/tunnel/frp_status.hpp"

namespace hvk {

namespace platform {
class ChildProcess;
}

inline constexpr std::string_view FRP_INI_NAME = "frpc_hvk.ini";
// POSIX only; on Windows the output arrives through a pipe.
inline constexpr std::string_view FRP_LOG_NAME = "frpc_hvk.log";

// A start that was not refused.
struct FrpStart {
  long pid = 0;
  // A client ran already: it was left as it is, and the paths are empty.
  bool already_running = false;
  std::string frpc_path;
  std::string ini_path;
};

// A stop that was not refused.
struct FrpStop {
  // Nothing ran.
  bool already_stopped = false;
};

class FrpManager {
 public:
  // The supplied client is looked for under `paths.app_dir`.
  explicit FrpManager(AppPaths paths);
  // Lets go of the client, which runs on; its output is followed no longer.
  ~FrpManager();
  FrpManager(const FrpManager&) = delete;
  FrpManager& operator=(const FrpManager&) = delete;

  // Refused when the client is missing or no program, the settings are out of range, its file
  // cannot be written or it cannot be started.
  Outcome<FrpStart> start(const FrpConfig& cfg);
  // Refused when the running client cannot be stopped; it is let go all the same.
  Outcome<FrpStop> stop();
  FrpStatus status(const FrpConfig& cfg);

  // Replaces `ini_path` by cfg.to_ini(), creating its folders; readable by the user alone, as it
  // holds the token, and never written through a link. False (and logged) on failure.
  bool write_ini(const FrpConfig& cfg, const std::filesystem::path& ini_path);

  // Ends following the client's output and waits for the reader; the client runs on, and a later
  // start follows nothing.
  void stop_reading();

 private:
  // The configured client when it names a regular file; whether it may be started is asked
  // apart, so that a file that is no program gets a message of its own.
  std::optional<std::filesystem::path> resolve_frpc_path(std::string_view custom) const;
  static std::filesystem::path resolve_ini_path(const std::filesystem::path& frpc);
  static std::filesystem::path resolve_log_path(const std::filesystem::path& frpc);
  static void tail_output(std::shared_ptr<platform::ChildProcess> proc,
                          std::shared_ptr<FrpOutputTail> tail, std::stop_token stop);

  const AppPaths paths_;
  Logger log_;
  // Guards proc_, log_tail_ (the pointer; the buffer has its own lock) and reader_stop_.
  std::mutex lock_;
  std::shared_ptr<platform::ChildProcess> proc_;
  // A fresh buffer per launch, so a reader that outlives its client never writes into the next.
  std::shared_ptr<FrpOutputTail> log_tail_;
  // Ends the reader of the latest launch.
  std::stop_source reader_stop_;
  // The output readers' threads; last, so that they end before anything they use goes.
  BackgroundJobs readers_;
};

}  // namespace hvk
