#pragma once

// A bare TCP client on 127.0.0.1 for what an HTTP client library will not do: send half a
// request, trickle headers, stream an endless body, or keep one socket for many requests.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hvk::test {

#ifdef _WIN32
using RawSocket = SOCKET;
inline constexpr int SEND_FLAGS = 0;
inline bool socket_valid(SOCKET s) {
  return s != INVALID_SOCKET;
}
inline void close_socket(SOCKET s) {
  ::closesocket(s);
}
inline int poll_sockets(WSAPOLLFD* sockets, ULONG count, int timeout) {
  return ::WSAPoll(sockets, count, timeout);
}
using PollEntry = WSAPOLLFD;
// Winsock wants one start per user; a process-wide one is enough for the tests.
inline SOCKET open_socket() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started ? ::socket(AF_INET, SOCK_STREAM, 0) : INVALID_SOCKET;
}
#else
using RawSocket = int;
inline constexpr int SEND_FLAGS = MSG_NOSIGNAL;
inline bool socket_valid(int s) {
  return s >= 0;
}
inline void close_socket(int s) {
  ::close(s);
}
inline int poll_sockets(pollfd* sockets, nfds_t count, int timeout) {
  return ::poll(sockets, count, timeout);
}
using PollEntry = pollfd;
inline int open_socket() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
#endif

class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(open_socket()) {
    if (!socket_valid(fd_)) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close_socket(fd_);
      throw std::runtime_error("connect failed");
    }
  }
  ~RawConnection() { close_socket(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  RawSocket fd() const { return fd_; }

  // False once the peer no longer takes bytes.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto n = ::send(fd_, bytes.data(), static_cast<int>(bytes.size()), SEND_FLAGS);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until `received` holds `marker`, the peer closes or `limit` passes; true when the
  // marker came.
  bool receive_until(std::string_view marker,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received.find(marker) == std::string::npos) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }

  // Whether the peer hung up (end of stream or reset) within `limit`, reading what comes first.
  bool closed_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!read_some(deadline)) return peer_gone_;
    }
    return false;
  }

  std::string received;

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    PollEntry p{fd_, POLLIN, 0};
    if (poll_sockets(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[16384];
    const auto n = ::recv(fd_, buffer, static_cast<int>(sizeof buffer), 0);
    if (n <= 0) {
      peer_gone_ = true;
      return false;
    }
    received.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  RawSocket fd_;
  bool peer_gone_ = false;
};

}  // namespace hvk::test
