#pragma once

// The page's one transport: an HTTP server on 127.0.0.1 serving the page, the bridge script, the
// operation list, page calls and the event stream. Every /__hvk/ request but the bridge script and
// the one-time ticket exchange needs the per-run token; every request must name 127.0.0.1:<port>
// as its Host. Both are checked as soon as the headers are in, before any body is read; a body is
// taken only by a call, only with a Content-Length and at most MAX_CALL_BODY bytes.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/access_token.hpp"
#include "host/event_hub.hpp"
#include "host/page_signals.hpp"
#include "http/hardened_server.hpp"

namespace hvk {

class OperationTable;

inline constexpr std::size_t MAX_CALL_BODY = 16u << 20;

struct LoopbackHostOptions {
  // The path of the page's index.html, or a development server's URL.
  std::string page_location = {};
  // 0 picks a free port.
  int port = 0;
  // Random when absent.
  std::optional<std::string> token = std::nullopt;
  // Each open connection holds one worker, an event stream for its whole life.
  ServerLimits limits = {};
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
  // The page's address with a new ticket (the old one is void), for a window that opens the page
  // afresh in a web view without the token.
  std::string renewed_page_url();

  EventHub& events();
  PageSignals& signals();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hvk
