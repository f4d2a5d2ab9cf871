#pragma once

// cpp-httplib's server with the connection handling that its compiled-in defaults get wrong for
// a page on the same machine: every accepted socket sends without delay (no Nagle wait for the
// peer's delayed ACK), a connection is kept for as many requests as its client sends, headers
// face one deadline in all (ConnectionStream), the listen queue holds a burst, and each
// connection gets a worker of its own from a pool that grows on demand (WorkerPool). Routing and
// handlers stay the library's.
//
// A response that carries "Connection: close" ends its connection once written. The post-routing
// handler is this class's own; do not replace it.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>

#include "http/connection_stream.hpp"
#include "http/worker_pool.hpp"

namespace hvk {

struct ServerLimits {
  ConnectionLimits connection = {};
  WorkerLimits workers = {};
  // How long a connection may sit idle between requests.
  std::chrono::milliseconds keep_alive = std::chrono::seconds(1);
  int listen_backlog = 1024;
};

class HardenedServer final : public httplib::Server {
 public:
  explicit HardenedServer(ServerLimits limits);

  // Binds to 127.0.0.1 (`port` 0 picks a free one); the bound port, or -1.
  int bind_loopback(int port);

  // Hangs up every open connection; for stop(), whose own wait would outlast idle or slow peers.
  void drop_connections();

 private:
  bool process_and_close_socket(socket_t sock) override;
  void serve(socket_t sock);

  const ServerLimits limits_;
  std::mutex open_lock_;
  std::set<socket_t> open_;
};

}  // namespace hvk
