#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hvk::test {

// An HTTP server on 127.0.0.1 at a free port, for a test's routes. Register routes on `http`,
// then start(). Requests are recorded in arrival order.
class LocalServer {
 public:
  struct Seen {
    std::string path;
    std::string range;  // the Range header, empty when absent
  };

  LocalServer() {
    http.set_keep_alive_timeout(1);
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.path, req.get_header_value("Range")});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~LocalServer() {
    stopping = true;
    http.stop();
    if (thread_.joinable()) thread_.join();
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  void start() {
    port_ = http.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Requests received so far, in arrival order.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Whether a request for `path` carried the Range header `range`.
  bool saw_range(const std::string& path, const std::string& range) const {
    std::lock_guard lock(mutex_);
    for (const Seen& s : seen_)
      if (s.path == path && s.range == range) return true;
    return false;
  }

  // Sends `body` in pieces of `piece` bytes with `pause` between them, without a length, until the
  // server stops.
  void serve_slowly(httplib::Response& res, std::string body, std::size_t piece,
                    std::chrono::milliseconds pause) {
    res.set_chunked_content_provider(
        "application/octet-stream",
        [this, body = std::move(body), piece, pause](std::size_t offset, httplib::DataSink& sink) {
          if (stopping) return false;
          if (offset >= body.size()) {
            sink.done();
            return true;
          }
          if (offset > 0) std::this_thread::sleep_for(pause);
          const std::size_t n = std::min(piece, body.size() - offset);
          return sink.write(body.data() + offset, n);
        });
  }

  httplib::Server http;
  std::atomic<bool> stopping{false};

 private:
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

}  // namespace hvk::test
