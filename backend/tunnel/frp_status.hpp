#pragma once

#include <string>
#include <vector>

namespace hvk {

// The answer of a status query.
struct FrpStatus {
  // A client executable was found for the current settings.
  bool installed = false;
  // Its full path; empty when none was found.
  std::string frpc_path;
  // The client process that the manager started is alive.
  bool running = false;
  long pid = 0;
  // The configuration file beside the found client; empty when none was found.
  std::string config_path;
  // Set once, in the first answer after the client ended by itself.
  std::string last_error;
  // Left at 0 by the status query.
  double started_at = 0.0;
  // The most recent output lines, oldest first.
  std::vector<std::string> last_log_lines;
};

}  // namespace hvk
