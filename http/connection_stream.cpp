/*
 * Carries one connection's bytes between the socket and the HTTP library, through a read buffer
 * and a held-back first write. A request begins with await_request(), which starts the header
 * deadline; read() then works under the header limits until headers_done() switches it to counting
 * body bytes. The first write after that stays in held_ and leaves with the next write, with
 * flush(), or before a read waits on the socket. Unread input lies between begin_ and end_ and
 * survives from one request to the next.
 */
#include "http/connection_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <poll.h>
#endif

namespace hvk {
namespace {

constexpr std::size_t BUFFER_SIZE = 16u << 10;

#ifdef _WIN32
using PollFd = WSAPOLLFD;
int poll_once(PollFd* fd, int ms) {
  return ::WSAPoll(fd, 1, ms);
}
constexpr int SEND_FLAGS = 0;
#else
using PollFd = pollfd;
int poll_once(PollFd* fd, int ms) {
  int n;
  do {
    n = ::poll(fd, 1, ms);
  } while (n < 0 && errno == EINTR);
  return n;
}
// The server ignores SIGPIPE already; this keeps a closed peer from raising it at all.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#endif

// Whether `events` became possible on `sock` within `ms` milliseconds.
bool wait_for(socket_t sock, short events, int ms) {
  PollFd fd{};
  fd.fd = sock;
  fd.events = events;
  // A negative time is raised to 0, since poll() takes a negative one as no limit. A hang-up or
  // socket error also counts as ready, and the call that follows then reports it.
  return poll_once(&fd, std::max(ms, 0)) > 0;
}

ssize_t receive(socket_t sock, char* to, std::size_t size) {
  for (;;) {
    // The length is an int on Windows, so one call asks for at most 1 GiB; callers must expect
    // fewer bytes than they asked for anyway.
    const auto n = ::recv(sock, to, static_cast<int>(std::min<std::size_t>(size, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<ssize_t>(n);
  }
}

std::string numeric_host(const sockaddr_storage& address, socklen_t length, int& port) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  // The numeric flags keep getnameinfo() from looking up names, which could block the thread.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    port = 0;
    return {};
  }
  port = std::atoi(service);
  return host;
}

}  // namespace

ConnectionStream::ConnectionStream(socket_t sock, ConnectionLimits limits)
    : sock_(sock), limits_(limits), buffer_(BUFFER_SIZE) {}

bool ConnectionStream::await_request(std::chrono::milliseconds idle) {
  // Bytes left in the buffer are the start of a pipelined request. The socket may stay silent
  // although they are here, so waiting on it would be wrong.
  if (begin_ == end_) {
    if (!wait_for(sock_, POLLIN, static_cast<int>(idle.count()))) return false;
    const ssize_t n = receive(sock_, buffer_.data(), buffer_.size());
    if (n <= 0) return false;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  in_headers_ = true;
  header_deadline_ = Clock::now() + limits_.header_time;
  header_read_ = 0;
  return true;
}

int ConnectionStream::read_wait_ms() const {
  if (!in_headers_) return static_cast<int>(limits_.io_time.count());
  // Measured against one fixed point, so every read gets only what is left: with 5 s allowed and 3
  // s gone, 2000 ms. Rounding up keeps a last fraction of a millisecond from becoming 0, and a
  // deadline already past becomes 0, a mere check for input that is there.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(header_deadline_ - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool ConnectionStream::is_readable() const {
  if (begin_ < end_) return true;
  // A peer may wait for what is held (an interim "100 Continue") before it sends more.
  return flush() && wait_for(sock_, POLLIN, read_wait_ms());
}

bool ConnectionStream::flush() const {
  std::size_t done = 0;
  while (done < held_.size()) {
    const ssize_t n = send_now(held_.data() + done, held_.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  held_.clear();
  return true;
}

bool ConnectionStream::is_writable() const {
  if (!wait_for(sock_, POLLOUT, static_cast<int>(limits_.io_time.count()))) return false;
  // A peer that has hung up reads as ready with nothing to peek at.
  if (!wait_for(sock_, POLLIN, 0)) return true;
  char probe;
  // Peeking leaves the byte in the socket, so the start of a pipelined request is not lost to this
  // probe.
  return ::recv(sock_, &probe, 1, MSG_PEEK) > 0;
}

void ConnectionStream::linger(std::chrono::milliseconds most_time, std::uint64_t most_bytes) {
  // What is buffered already counts against the budget.
  const auto buffered =
      static_cast<std::size_t>(std::min<std::uint64_t>(end_ - begin_, most_bytes));
  // With 10000 bytes to drop and 3000 of them buffered, 7000 are left to take from the socket.
  begin_ += buffered;
  most_bytes -= buffered;
  if (most_bytes == 0) return;
#ifdef _WIN32
  ::shutdown(sock_, SD_SEND);
#else
  ::shutdown(sock_, SHUT_WR);
#endif
  const auto deadline = Clock::now() + most_time;
  while (most_bytes > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !wait_for(sock_, POLLIN, static_cast<int>(left.count()))) return;
    // The budget outlasted the buffered bytes, so the buffer is empty here and can serve as
    // scratch space.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), most_bytes));
    const ssize_t n = receive(sock_, buffer_.data(), size);
    if (n <= 0) return;
    most_bytes -= static_cast<std::uint64_t>(n);
  }
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
  if (in_headers_) {
    // With 65536 bytes allowed and 65000 taken, a read of 1000 is cut to 536, and the next one
    // fails here.
    if (header_read_ >= limits_.header_bytes) return -1;
    size = std::min(size, limits_.header_bytes - header_read_);
  }
  if (begin_ == end_) {
    if (!is_readable()) return -1;
    // Nothing is buffered at this point, so a read at least as large as the buffer can go straight
    // to the caller's memory and save a copy.
    if (size >= buffer_.size()) {
      const ssize_t n = receive(sock_, ptr, size);
      if (n > 0 && !in_headers_) body_read_ += static_cast<std::uint64_t>(n);
      return n;
    }
    const ssize_t n = receive(sock_, buffer_.data(), buffer_.size());
    if (n <= 0) return n;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
  }
  const std::size_t n = std::min(size, end_ - begin_);
  std::memcpy(ptr, buffer_.data() + begin_, n);
  begin_ += n;
  if (in_headers_) {
    header_read_ += n;
  } else {
    // Counts only what is handed to the caller, not what waits in the buffer; linger() takes the
    // buffered part off its budget itself.
    body_read_ += n;
  }
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
  if (hold_next_write_) {
    hold_next_write_ = false;
    // Reported as written although it is only copied, so a peer that has gone shows up at the next
    // write or flush() instead.
    held_.assign(ptr, size);
    return static_cast<ssize_t>(size);
  }
  if (!held_.empty()) {
    held_.append(ptr, size);
    return flush() ? static_cast<ssize_t>(size) : -1;
  }
  return send_now(ptr, size);
}

ssize_t ConnectionStream::send_now(const char* ptr, std::size_t size) const {
  for (;;) {
    // The time-out covers each wait, not the whole answer. The result may be less than `size`:
    // flush() loops over the rest, while write() passes the short count on.
    if (!wait_for(sock_, POLLOUT, static_cast<int>(limits_.io_time.count()))) return -1;
    const auto n =
        ::send(sock_, ptr, static_cast<int>(std::min<std::size_t>(size, 1u << 30)), SEND_FLAGS);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return static_cast<ssize_t>(n);
  }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ip.clear();
    port = 0;
    return;
  }
  ip = numeric_host(address, length, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ip.clear();
    port = 0;
    return;
  }
  ip = numeric_host(address, length, port);
}

}  // namespace hvk
