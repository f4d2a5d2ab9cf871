#pragma once

// The program's start-up, in order: logging, the start line, the configuration, the bridge, the
// page host and the window with its size from the configuration, the closing handler; then the
// GUI loop on the first back end that starts.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/core/logging.hpp"
#include "backend/settings/app_paths.hpp"

namespace hvk {

class Bridge;
class Config;
class ClosingHandler;
class HostWindow;
class LoopbackHost;

class WindowBackend;

// Makes the named back end; throws BackendError when it cannot.
using BackendFactory =
    std::function<std::shared_ptr<WindowBackend>(std::string_view name, LoopbackHost& host)>;

class EntryPoint {
 public:
  // `backends` are tried in order by name, each made by `factory`.
  EntryPoint(AppPaths paths, std::vector<std::string> backends, BackendFactory factory);
  ~EntryPoint();
  EntryPoint(const EntryPoint&) = delete;
  EntryPoint& operator=(const EntryPoint&) = delete;

  // Runs until the window is gone and the exit clean-up has finished; 0 then. When no back end
  // starts, throws BackendError with the last failure (already logged).
  int run();

  Bridge& bridge() { return *bridge_; }
  HostWindow& window() { return *window_; }
  LoopbackHost& host() { return *host_; }

 private:
  AppPaths paths_;
  std::vector<std::string> backends_;
  BackendFactory factory_;
  Logger log_;
  std::shared_ptr<Config> config_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<LoopbackHost> host_;
  std::shared_ptr<HostWindow> window_;
  std::unique_ptr<ClosingHandler> closing_;
};

}  // namespace hvk
