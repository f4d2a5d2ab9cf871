#include "http/hardened_server.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "http/body_rules.hpp"

namespace hvk {
namespace {

// Set while a response that ends its connection is written, on the thread serving it, with the
// body length its request declared.
thread_local bool closing_after_answer = false;
thread_local std::uint64_t declared_body = 0;

void send_without_delay(socket_t sock) {
  const int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void hang_up(socket_t sock) {
#ifdef _WIN32
  ::shutdown(sock, SD_BOTH);
#else
  ::shutdown(sock, SHUT_RDWR);
#endif
}

}  // namespace

HardenedServer::HardenedServer(ServerLimits limits) : limits_(limits) {
  const WorkerLimits workers = limits_.workers;
  new_task_queue = [workers] { return new WorkerPool(workers); };
  set_tcp_nodelay(true);
  // Only the Keep-Alive header shows this; connections are never counted out.
  set_keep_alive_max_count(1000000);
  set_keep_alive_timeout(std::chrono::ceil<std::chrono::seconds>(limits_.keep_alive).count());
  set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    closing_after_answer = res.get_header_value("Connection") == "close";
    // A chunked or unreadable length promises nothing worth waiting for.
    const auto length = req.has_header("Transfer-Encoding") ? std::nullopt : declared_length(req);
    declared_body = static_cast<std::uint64_t>(std::max<long long>(length.value_or(0), 0));
  });
}

int HardenedServer::bind(const std::string& host, int port) {
  int bound = -1;
  if (port == 0) {
    bound = bind_to_any_port(host);
  } else if (bind_to_port(host, port)) {
    bound = port;
  }
  if (bound <= 0) return -1;
  // The library listens with a queue of 5; a second listen() only changes the queue's length.
  ::listen(svr_sock_, limits_.listen_backlog);
  return bound;
}

void HardenedServer::drop_connections() {
  std::lock_guard lock(open_lock_);
  for (const socket_t sock : open_)
    hang_up(sock);
}

bool HardenedServer::process_and_close_socket(socket_t sock) {
  {
    std::lock_guard lock(open_lock_);
    open_.insert(sock);
  }
  serve(sock);
  // Closed under the lock, so drop_connections() never reaches a number reused meanwhile.
  std::lock_guard lock(open_lock_);
  open_.erase(sock);
  hang_up(sock);
  httplib::detail::close_socket(sock);
  return true;
}

void HardenedServer::serve(socket_t sock) {
  send_without_delay(sock);
  ConnectionStream stream(sock, limits_.connection);
  while (svr_sock_ != INVALID_SOCKET && stream.await_request(limits_.keep_alive)) {
    bool connection_closed = false;
    closing_after_answer = false;
    const bool answered = process_request(stream, svr_sock_ == INVALID_SOCKET, connection_closed,
                                          [this, &stream](httplib::Request& req) {
                                            stream.headers_done();
                                            for (const auto& setup : request_setup_)
                                              setup(req);
                                          });
    if (!stream.flush()) return;
    if (closing_after_answer) {
      const std::uint64_t unread = declared_body - std::min(declared_body, stream.body_read());
      stream.linger(limits_.refusal_linger, unread);
      return;
    }
    if (!answered || connection_closed || !stream.headers_complete()) return;
  }
}

}  // namespace hvk
