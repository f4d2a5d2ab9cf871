#pragma once

// One accepted connection as cpp-httplib reads and writes it, with the time limits the library
// cannot set by itself: a request's line and headers must arrive within one deadline in all and
// within a byte limit, whatever pace they trickle in at; after them, each read and each write
// waits at most its own time-out. Reads are buffered, since the request parser takes one byte at
// a time. Writes go out without delay (the socket has TCP_NODELAY), so an answer's head and body
// are joined here rather than left to the peer's delayed acknowledgement.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hvk {

struct ConnectionLimits {
  // The request line and all headers, from the request's first byte.
  std::chrono::milliseconds header_time = std::chrono::seconds(5);
  std::size_t header_bytes = 64u << 10;
  // Each wait for more of a body, or for room to write.
  std::chrono::milliseconds io_time = std::chrono::seconds(5);
};

class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, ConnectionLimits limits);

  // Waits up to `idle` for the first byte of the next request; false when none came or the peer
  // has gone. The header deadline starts when it returns true.
  bool await_request(std::chrono::milliseconds idle);
  // The headers are complete; what follows is read with the per-read time-out. The answer's first
  // write (its status line and headers) is held back and leaves with the next one, so that a
  // small answer goes out as one segment; anything held leaves before the next wait for input.
  void headers_done() {
    in_headers_ = false;
    hold_next_write_ = true;
    body_read_ = 0;
  }
  // Sends what is held back; false when the peer no longer takes it.
  bool flush() const;
  // False when the last request never got past its headers: the stream is out of step then.
  bool headers_complete() const { return !in_headers_; }
  // Bytes read since the headers: what the library took of the body.
  std::uint64_t body_read() const { return body_read_; }
  // Ends the sending side, then reads and drops up to `most_bytes` more (the rest of a body the
  // peer declared) until it hangs up or `most_time` has passed. Closing with unread input sends a
  // reset, which can destroy an answer the peer has not read yet: a client still sending a
  // refused body would see a broken connection instead of the refusal.
  void linger(std::chrono::milliseconds most_time, std::uint64_t most_bytes);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  using Clock = std::chrono::steady_clock;

  ssize_t send_now(const char* ptr, std::size_t size) const;
  // Milliseconds a read may still wait: the rest of the header deadline, or the per-read time.
  int read_wait_ms() const;

  socket_t sock_;
  ConnectionLimits limits_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool in_headers_ = true;
  Clock::time_point header_deadline_;
  std::size_t header_read_ = 0;
  std::uint64_t body_read_ = 0;
  bool hold_next_write_ = false;
  mutable std::string held_;
};

}  // namespace hvk
