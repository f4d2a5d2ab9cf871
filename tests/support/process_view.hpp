#pragma once

// What a test can see of a child process through /proc (Linux): its memory high-water mark, which
// can be reset, and whether it still holds its end of a TCP connection on 127.0.0.1.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace hvk::test {

// A "kB" line of /proc/<pid>/status (VmRSS, VmHWM, ...) in KiB.
inline std::int64_t status_kib(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  throw std::runtime_error("no " + key + " for process " + std::to_string(pid));
}

// Sets VmHWM back to the current VmRSS, so that it shows the peak from now on.
inline void reset_peak_memory(int pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  if (!out.flush()) throw std::runtime_error("cannot reset the peak memory of a process");
}

// The local port a connected socket was given.
inline int local_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("getsockname failed");
  return ntohs(address.sin_port);
}

// The inode of the socket that answers on `server_port` to the client at `client_port`, both on
// 127.0.0.1; nothing until the server has accepted the connection.
inline std::optional<std::string> server_socket_inode(int server_port, int client_port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const auto port_of = [](const std::string& address) {
      return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    if (port_of(local) == server_port && port_of(remote) == client_port && inode != "0")
      return inode;
  }
  return std::nullopt;
}

// Whether one of the process's descriptors is the socket with `inode`.
inline bool holds_socket(int pid, const std::string& inode) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  const std::string wanted = "socket:[" + inode + "]";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64] = {};
    const std::string link = folder + "/" + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && wanted == std::string(target, static_cast<std::size_t>(n))) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace hvk::test
