#pragma once

// cpp-httplib's server with the connection handling that its compiled-in defaults get wrong,
// both for a page on the same machine and for a service on the open internet: every accepted
// socket sends without delay (no Nagle wait for the peer's delayed ACK), a connection is kept for
// as many requests as its client sends, headers face one deadline in all (ConnectionStream), the
// listen queue holds a burst, and each connection gets a worker of its own from a pool that grows
// on demand up to a cap (WorkerPool), so slow peers cannot starve the rest. Routing and handlers
// stay the library's; its pre-routing handler runs before any byte of a body is read, which is
// where owners refuse bodies they do not want.
//
// A response that carries "Connection: close" ends its connection once written; the rest of a
// declared body the peer still sends is then read and dropped for a short while, never kept. The
// post-routing handler is this class's own; do not replace it.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "http/connection_stream.hpp"
#include "http/worker_pool.hpp"

namespace hvk {

struct ServerLimits {
  ConnectionLimits connection = {};
  WorkerLimits workers = {};
  // How long a connection may sit idle between requests.
  std::chrono::milliseconds keep_alive = std::chrono::seconds(1);
  int listen_backlog = 1024;
  // How long a connection ended by its answer still takes (and drops) the rest of the body its
  // request declared, so that a peer still sending a refused body reads the answer
  // (ConnectionStream::linger). A chunked body is not waited for.
  std::chrono::milliseconds refusal_linger = std::chrono::seconds(2);
};

class HardenedServer final : public httplib::Server {
 public:
  explicit HardenedServer(ServerLimits limits);

  // Binds to `host` (`port` 0 picks a free one); the bound port, or -1.
  int bind(const std::string& host, int port);
  int bind_loopback(int port) { return bind("127.0.0.1", port); }

  // Adds a step that runs on each request once its head is in, before routing and before any
  // body: the place to adjust what the library parsed (the service reads byte ranges itself, say).
  // Steps run in the order they were added, each owner adding its own. Add before listening.
  void add_request_setup(std::function<void(httplib::Request&)> setup) {
    request_setup_.push_back(std::move(setup));
  }

  // Hangs up every open connection; for stop(), whose own wait would outlast idle or slow peers.
  void drop_connections();

 private:
  bool process_and_close_socket(socket_t sock) override;
  void serve(socket_t sock);

  const ServerLimits limits_;
  std::vector<std::function<void(httplib::Request&)>> request_setup_;
  std::mutex open_lock_;
  std::set<socket_t> open_;
};

}  // namespace hvk
