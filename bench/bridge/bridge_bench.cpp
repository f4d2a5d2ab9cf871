// The two sides of the bridge benchmark, driven by run.py:
//   halvik_bridge_bench serve                      the page transport with one small operation;
//                                                  prints {"port", "token"}, serves until stdin
//                                                  ends
//   halvik_bridge_bench measure PORT CLIENTS CALLS WARMUP REQUEST_FILE
//                                                  CLIENTS kept-alive connections, each sending the
//                                                  request in REQUEST_FILE CALLS/CLIENTS times
//                                                  after WARMUP unmeasured ones; prints one JSON
//                                                  line
// The same client measures Halvik and the reference server.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backend/bridge/operation_table.hpp"
#include "backend/core/json.hpp"
#include "host/loopback_host.hpp"

namespace {

using Clock = std::chrono::steady_clock;

int serve() {
  hvk::OperationTable table;
  // The operation only builds a small constant record, so the measured time is mostly that of the
  // transport.
  table.add("get_app_info", {}, [](const hvk::CallArgs&) {
    return hvk::json{{"version", "2.3.1"}, {"build_date", "2026-08-05"}};
  });
  hvk::LoopbackHostOptions options;
  options.page_location = "http://127.0.0.1:9/";
  options.token = "bench-token";
  hvk::LoopbackHost host(table, options);
  host.start();
  // Printed once start() has returned and flushed at once, since the driver needs the port before
  // it can connect.
  std::cout << hvk::json{{"port", host.port()}, {"token", "bench-token"}}.dump() << std::endl;
  std::string line;
  // Input lines are read and dropped; the driver ends the server by closing its stdin.
  while (std::getline(std::cin, line)) {
  }
  host.stop();
  return 0;
}

// One kept-alive HTTP/1.1 connection that sends a fixed request and reads whole answers.
class Connection {
 public:
  explicit Connection(int port) : port_(port) { open(); }
  ~Connection() { ::close(fd_); }
  // The destructor closes fd_, so a copy would close the same descriptor twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends the request and reads its answer; reopens once when the server had closed.
  void exchange(const std::string& request) {
    // A kept-alive connection may turn out closed only when it is used, so one failure leads to a
    // new connection and a second try; another failure throws. The request can reach the server
    // twice and must bear repeating. The time for reopening counts in the caller's sample.
    if (!send_all(request) || !read_answer()) {
      ++reconnects;
      ::close(fd_);
      open();
      if (!send_all(request) || !read_answer()) throw std::runtime_error("no answer");
    }
  }

  // Counts reopening after a failed exchange and after an answer that announced the close.
  int reconnects = 0;

 private:
  void open() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without TCP_NODELAY the kernel may hold back a small segment until earlier data is
    // acknowledged, and that wait would show in the samples.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("connect failed");
    // Leftover bytes of the former connection must not be taken for the start of the next answer.
    buffer_.clear();
  }

  bool send_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // send may accept only a part: after 600 of 1000 bytes the next call passes the remaining
      // 400. MSG_NOSIGNAL turns a closed connection into an error return; the default SIGPIPE
      // would end the program before exchange() could reopen.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool fill() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // Zero means the server closed and a negative value an error; callers treat both as a lost
    // connection.
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  // Reads up to the blank line, then as many body bytes as Content-Length gives. False means the
  // connection ended before the answer was whole, which exchange() answers with a retry.
  bool read_answer() {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return false;
    std::size_t length = 0;
    std::string head = buffer_.substr(0, end);
    // Header names may come in any case, so the searches below run on a lower-case copy; the body
    // stays untouched in buffer_.
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Throws instead of returning false, so that an error answer is not mistaken for a lost
    // connection and retried.
    if (!head.starts_with("http/1.1 200")) throw std::runtime_error("answer: " + head);
    const std::size_t at = head.find("\r\ncontent-length:");
    // 17 is the length of the searched text, its line break included. stoul skips the space after
    // the colon and stops at the next line break. Without the header the length stays 0.
    if (at != std::string::npos) length = std::stoul(head.substr(at + 17));
    // The 4 is the blank line's "\r\n\r\n": with end at 100 and a length of 20, the answer is
    // whole at 124 bytes.
    while (buffer_.size() < end + 4 + length)
      if (!fill()) return false;
    const bool closing = head.find("\r\nconnection: close") != std::string::npos;
    buffer_.erase(0, end + 4 + length);
    // Reopened here, so the next exchange finds a live connection; the cost falls into the sample
    // of the current one.
    if (closing) {
      ++reconnects;
      ::close(fd_);
      open();
    }
    return true;
  }

  int port_;
  int fd_ = -1;
  std::string buffer_;
};

// Takes the nearest rank of a sorted, non-empty list. For 100 samples and p = 0.99, 0.99 * 99 +
// 0.5 is 98.51, so index 98 is returned.
double percentile(const std::vector<double>& sorted, double p) {
  const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

int measure(int port, int clients, int calls, int warmup, const std::string& request_file) {
  std::ifstream in(request_file, std::ios::binary);
  const std::string request{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Rounds down: 1000 calls over 3 clients make 333 each, and the printed "calls" is 999. Needs at
  // least one client and one call per client, as the percentiles need a sample.
  const int per_client = calls / clients;
  // Sized before the threads start, and each thread writes only its own slot, so no lock is
  // needed.
  std::vector<std::vector<double>> samples(static_cast<std::size_t>(clients));
  std::vector<int> reconnects(static_cast<std::size_t>(clients));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      Connection connection(port);
      for (int i = 0; i < warmup; ++i)
        connection.exchange(request);
      // Reconnects during the warm-up are not reported.
      connection.reconnects = 0;
      auto& mine = samples[static_cast<std::size_t>(c)];
      // Reserved ahead, so that no reallocation falls into the measured part.
      mine.reserve(static_cast<std::size_t>(per_client));
      ++ready;
      // Every client waits here, connected and warmed up, until all are ready; thus none is
      // measured while others still connect.
      while (!go)
        std::this_thread::yield();
      for (int i = 0; i < per_client; ++i) {
        const auto start = Clock::now();
        connection.exchange(request);
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
      reconnects[static_cast<std::size_t>(c)] = connection.reconnects;
    });
  }
  while (ready < clients)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Taken before the gate opens, so no measured call can begin ahead of the clock.
  const auto start = Clock::now();
  go = true;
  for (std::thread& t : threads)
    t.join();
  // Wall time until the last client is done, so calls_per_s is the joint rate: 1000 calls in 0.5 s
  // give 2000.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (const auto& s : samples)
    all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  int reconnected = 0;
  for (const int r : reconnects)
    reconnected += r;
  std::cout << hvk::json{{"clients", clients},
                         {"calls", all.size()},
                         {"median_us", percentile(all, 0.5)},
                         {"p99_us", percentile(all, 0.99)},
                         {"worst_us", all.back()},
                         {"calls_per_s", static_cast<double>(all.size()) / seconds},
                         {"reconnects", reconnected}}
                   .dump()
            << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Drops the program name. A number that cannot be parsed throws and ends with code 1, while a
    // wrong mode or argument count falls through to the usage text and code 2.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "serve") return serve();
    if (args.size() == 6 && args[0] == "measure")
      return measure(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), std::stoi(args[4]),
                     args[5]);
  } catch (const std::exception& e) {
    std::cerr << "halvik_bridge_bench: " << e.what() << std::endl;
    return 1;
  }
  std::cerr
      << "usage: halvik_bridge_bench serve | measure PORT CLIENTS CALLS WARMUP REQUEST_FILE\n";
  return 2;
}
