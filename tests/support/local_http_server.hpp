#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hvk::test {

// A cpp-httplib server on 127.0.0.1 at a free port, serving on its own thread while it lives.
// Register handlers on server() before calling start(). Requests are recorded as they arrive.
class LocalHttpServer {
 public:
  struct Seen {
    std::string path;
    std::string range;     // the Range header, empty when absent
    std::string if_range;  // the If-Range header, empty when absent
  };

  LocalHttpServer() {
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(seen_mutex_);
      seen_.push_back({req.path, req.get_header_value("Range"), req.get_header_value("If-Range")});
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  ~LocalHttpServer() { stop(); }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& server() { return server_; }

  void start() {
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a test server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is ignored until the server runs, so never hand out a server that is not running yet.
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Requests received so far, in arrival order.
  std::vector<Seen> seen() const {
    std::lock_guard lock(seen_mutex_);
    return seen_;
  }
  // Whether a request for `path` carried the Range header `range`.
  bool saw_range(const std::string& path, const std::string& range) const {
    std::lock_guard lock(seen_mutex_);
    for (const Seen& s : seen_)
      if (s.path == path && s.range == range) return true;
    return false;
  }

  // As serve_slowly, from the byte a "Range: bytes=N-" asks for (206, with its Content-Range).
  void serve_slowly_from(const httplib::Request& req, httplib::Response& res,
                         const std::string& body, std::size_t piece,
                         std::chrono::milliseconds pause) {
    const std::string range = req.get_header_value("Range");
    const std::size_t from = range.starts_with("bytes=") ? std::stoul(range.substr(6)) : 0;
    // Set here: the server would call any answer to a Range a 206.
    res.status = from > 0 ? 206 : 200;
    if (from > 0)
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                          std::to_string(body.size() - 1) + "/" +
                                          std::to_string(body.size()));
    serve_slowly(res, body.substr(std::min(from, body.size())), piece, pause);
  }

  // Answers with `body` in pieces of `piece` bytes, `pause` apart, without a length; gives up when
  // the server stops (a running answer would otherwise hold stop() up).
  void serve_slowly(httplib::Response& res, std::string body, std::size_t piece,
                    std::chrono::milliseconds pause) {
    res.set_chunked_content_provider(
        "application/octet-stream",
        [this, body = std::move(body), piece, pause](std::size_t offset, httplib::DataSink& sink) {
          if (stopping_) return false;
          if (offset >= body.size()) {
            sink.done();
            return true;
          }
          if (offset > 0) std::this_thread::sleep_for(pause);
          return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
        });
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex seen_mutex_;
  std::vector<Seen> seen_;
};

// An answer that ignores Range: the whole body, 200, with its length, streamed so that the server
// cannot cut it.
inline void serve_whole(httplib::Response& res, const std::string& body) {
  res.status = 200;
  res.set_header("Content-Length", std::to_string(body.size()));
  res.set_chunked_content_provider("application/octet-stream",
                                   [body](std::size_t, httplib::DataSink& sink) {
                                     sink.write(body.data(), body.size());
                                     sink.done();
                                     return true;
                                   });
}

// Answers a GET of `body` as a server whose file carries the tag `etag` (none when empty): a Range
// gets its piece (206, or 416 past the end) unless an If-Range names another tag, which gets the
// whole file (200), as HTTP says.
inline void serve_file(const httplib::Request& req, httplib::Response& res, const std::string& body,
                       const std::string& etag = "") {
  if (!etag.empty()) res.set_header("ETag", etag);
  if (!req.has_header("If-Range") || req.get_header_value("If-Range") == etag) {
    // The server cuts the piece itself.
    res.set_content(body, "application/octet-stream");
    return;
  }
  // Streamed, so the server cannot cut it.
  serve_whole(res, body);
}

}  // namespace hvk::test
