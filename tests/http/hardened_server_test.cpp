#include "http/hardened_server.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/raw_connection.hpp"
#include "tests/support/wait.hpp"

namespace hvk {
namespace {

using namespace std::chrono_literals;

class HardenedServerTest : public ::testing::Test {
 protected:
  void start(ServerLimits limits = {}) {
    server_ = std::make_unique<HardenedServer>(limits);
    server_->Get("/ping", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("pong", "text/plain");
    });
    server_->Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("echo:" + req.body, "text/plain");
    });
    // Refused before its body is read, as owners refuse bodies they do not want.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      if (req.path != "/refuse") return httplib::Server::HandlerResponse::Unhandled;
      res.status = 413;
      res.set_content("refused", "text/plain");
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    });
    port_ = server_->bind_loopback(0);
    ASSERT_GT(port_, 0);
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    ASSERT_TRUE(test::wait_until([this] { return server_->is_running(); }));
  }

  void TearDown() override {
    if (!server_) return;
    server_->stop();
    server_->drop_connections();
    if (listener_.joinable()) listener_.join();
  }

  std::string ping_request() const {
    return "GET /ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  }

  std::unique_ptr<HardenedServer> server_;
  std::thread listener_;
  int port_ = 0;
};

// The sockets of this process that the server accepted on `port`.
std::vector<int> accepted_sockets(int port) {
  std::vector<int> found;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == ::dirfd(dir)) continue;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port)
      continue;
    int listening = 0;
    length = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && !listening)
      found.push_back(fd);
  }
  ::closedir(dir);
  return found;
}

TEST_F(HardenedServerTest, AcceptedSocketsSendWithoutDelay) {
  start();
  // Two connections, each answered once and then holding half a request, so the server keeps
  // both sockets open while they are looked at.
  std::vector<std::unique_ptr<test::RawConnection>> peers;
  for (int i = 0; i < 2; ++i) {
    auto peer = std::make_unique<test::RawConnection>(port_);
    ASSERT_TRUE(peer->send(ping_request()));
    ASSERT_TRUE(peer->receive_until("pong"));
    ASSERT_TRUE(peer->send("GET /ping HTTP/1.1\r\n"));
    peers.push_back(std::move(peer));
  }
  const std::vector<int> sockets = accepted_sockets(port_);
  ASSERT_EQ(sockets.size(), 2u);
  for (const int fd : sockets) {
    int no_delay = 0;
    socklen_t length = sizeof no_delay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
    EXPECT_NE(no_delay, 0) << fd;
  }
}

TEST_F(HardenedServerTest, OneConnectionServesEveryRequestItSends) {
  start();
  test::RawConnection peer(port_);
  for (int i = 0; i < 60; ++i) {
    peer.received.clear();
    ASSERT_TRUE(peer.send(ping_request())) << i;
    ASSERT_TRUE(peer.receive_until("pong")) << i;
    EXPECT_EQ(peer.received.find("Connection: close"), std::string::npos) << i;
  }
}

TEST_F(HardenedServerTest, AnswersWithoutABodyAndInterimAnswersAreNotHeldBack) {
  start();
  test::RawConnection peer(port_);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  // A peer that waits for "100 Continue" before its body would wait forever for a held answer.
  ASSERT_TRUE(peer.send("POST /echo HTTP/1.1\r\n" + host +
                        "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
  ASSERT_TRUE(peer.receive_until("HTTP/1.1 100 Continue\r\n\r\n"));
  ASSERT_TRUE(peer.send("hi"));
  ASSERT_TRUE(peer.receive_until("echo:hi"));
  peer.received.clear();
  ASSERT_TRUE(peer.send("HEAD /ping HTTP/1.1\r\n" + host + "\r\n"));
  ASSERT_TRUE(peer.receive_until("\r\n\r\n"));
  EXPECT_TRUE(peer.received.starts_with("HTTP/1.1 200 OK\r\n")) << peer.received;
}

TEST_F(HardenedServerTest, AClientStillSendingARefusedBodyReadsTheRefusal) {
  start();
  // The client writes its whole body before it reads: were the refused connection closed with
  // the body unread, the reset would reach the client before it reads the refusal.
  httplib::Client client("127.0.0.1", port_);
  const auto res = client.Post("/refuse", std::string(16u << 20, 'x'), "application/octet-stream");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, "refused");
  // The connection ends all the same: nothing after the refusal is answered.
  test::RawConnection peer(port_);
  ASSERT_TRUE(
      peer.send("POST /refuse HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" + ping_request()));
  EXPECT_TRUE(peer.closed_within(10s));
  EXPECT_TRUE(peer.received.starts_with("HTTP/1.1 413")) << peer.received;
  EXPECT_EQ(peer.received.find("pong"), std::string::npos);
}

TEST_F(HardenedServerTest, HeadersThatTrickleInAreCutOffAtTheDeadline) {
  start();
  test::RawConnection stranger(port_);
  ASSERT_TRUE(stranger.send("GET /ping HTTP/1.1\r\n"));
  // One line every 3 s never lets a per-read time-out run out; the whole set would take 30 s.
  bool dropped = false;
  for (int line = 0; line < 10 && !dropped; ++line) {
    dropped = stranger.closed_within(3s);
    if (!dropped) stranger.send("X-Slow: " + std::to_string(line) + "\r\n");
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(stranger.received.find("pong"), std::string::npos);
}

TEST_F(HardenedServerTest, EndlessHeadersAreCutOffAtTheByteLimit) {
  start();
  test::RawConnection stranger(port_);
  ASSERT_TRUE(stranger.send("GET /ping HTTP/1.1\r\n"));
  const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
  std::size_t sent = 0;
  while (sent < (64u << 20) && stranger.send(line))
    sent += line.size();
  EXPECT_LT(sent, 64u << 20);
}

TEST_F(HardenedServerTest, ABurstOfConnectsIsAllAnswered) {
  start();
  constexpr int BURST = 200;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < BURST; ++i) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port_);
      // Generous guards: a dropped connect is retried by the kernel only after a second or more.
      client.set_connection_timeout(30s);
      client.set_read_timeout(30s);
      const auto res = client.Get("/ping");
      if (res && res->status == 200 && res->body == "pong") ++answered;
    });
  }
  for (std::thread& t : clients)
    t.join();
  EXPECT_EQ(answered, BURST);
}

TEST_F(HardenedServerTest, StopDoesNotWaitForIdleOrSlowPeers) {
  start({.connection = {.header_time = 10min}, .keep_alive = 10min});
  test::RawConnection idle(port_);
  ASSERT_TRUE(idle.send(ping_request()));
  ASSERT_TRUE(idle.receive_until("pong"));
  test::RawConnection slow(port_);
  ASSERT_TRUE(slow.send("GET /ping HTTP/1.1\r\n"));
  ASSERT_TRUE(test::wait_until([&] { return accepted_sockets(port_).size() == 2; }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server_->stop();
    server_->drop_connections();
    listener_.join();
    stopped = true;
  });
  // Answered at all, long before either peer's ten minutes.
  EXPECT_TRUE(test::wait_until([&] { return stopped.load(); }, 60s));
  stopper.join();
  EXPECT_TRUE(idle.closed_within(5s));
  EXPECT_TRUE(slow.closed_within(5s));
}

}  // namespace
}  // namespace hvk
