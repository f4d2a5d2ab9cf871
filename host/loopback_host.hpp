#pragma once

// The page's one transport: an HTTP server on 127.0.0.1 serving the page, the bridge script, the
// operation list, page calls and the event stream. Every /__hvk/ request but the bridge script and
// the one-time ticket exchange needs the per-run token; every request must name 127.0.0.1:<port>
// as its Host.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/access_token.hpp"
#include "host/event_hub.hpp"
#include "host/page_signals.hpp"

namespace hvk {

class OperationTable;

struct LoopbackHostOptions {
  // The path of the page's index.html, or a development server's URL.
  std::string page_location = {};
  // 0 picks a free port.
  int port = 0;
  // Random when absent.
  std::optional<std::string> token = std::nullopt;
  // Each open event stream and each running call holds one worker.
  std::size_t workers = 32;
};

class LoopbackHost {
 public:
  LoopbackHost(const OperationTable& operations, LoopbackHostOptions options);
  ~LoopbackHost();
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  // Binds and starts serving on a thread of its own. Throws std::runtime_error when the port
  // cannot be bound.
  void start();
  // Ends open event streams and stops serving; waits for the serving thread.
  void stop();

  int port() const;
  // http://127.0.0.1:<port>/
  std::string base_url() const;
  // The address a window opens: the base URL with a one-time ticket in its fragment, which the
  // page exchanges for the token.
  std::string page_url() const;

  EventHub& events();
  PageSignals& signals();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hvk
