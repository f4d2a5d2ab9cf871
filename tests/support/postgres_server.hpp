#pragma once

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/run_command.hpp"
#include "tests/support/temp_dir.hpp"

namespace hvk::test {

// A throw-away PostgreSQL server: a cluster made by initdb in a temporary folder, listening only
// on a unix socket in that folder, stopped and removed with this object. PostgreSQL refuses to
// run as root, so under root the cluster belongs to "nobody" and every command runs as that user.
class PostgresServer {
 public:
  // The folder of Debian's PostgreSQL programs, or empty when they are not installed.
  static std::filesystem::path binaries() {
    const std::filesystem::path root = "/usr/lib/postgresql";
    std::error_code ec;
    std::filesystem::path best;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec))
      if (std::filesystem::exists(entry.path() / "bin" / "initdb")) best = entry.path() / "bin";
    return best;
  }

  PostgresServer() : bin_(binaries()) {
    if (bin_.empty()) throw std::runtime_error("PostgreSQL is not installed");
    data_ = dir_ / "cluster";
    socket_ = dir_ / "socket";
    std::filesystem::create_directories(socket_);
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody) throw std::runtime_error("no user 'nobody' to run PostgreSQL as");
      for (const auto& p : {dir_.path(), socket_})
        if (::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
          throw std::runtime_error("cannot hand the folder to 'nobody'");
    }
    port_ = 20000 + static_cast<int>(::getpid() % 20000);
    if (as_owner("initdb", {"-D", data_.string(), "-U", "halvik", "--auth=trust", "-E", "UTF8",
                            "--no-sync"}) != 0)
      throw std::runtime_error("initdb failed");
    start();
  }

  ~PostgresServer() { stop(); }

  // Stops the server (fast: open connections are ended) and starts it again on the same socket
  // with the same data: what a client sees when its database goes away and comes back.
  void stop() {
    if (running_) as_owner("pg_ctl", {"-D", data_.string(), "-m", "fast", "-w", "stop"});
    running_ = false;
  }
  void start() {
    if (running_) return;
    const std::string server_options = "-k " + socket_.string() + " -p " + std::to_string(port_) +
                                       " -c listen_addresses='' -c fsync=off";
    if (as_owner("pg_ctl", {"-D", data_.string(), "-l", (dir_ / "server.log").string(), "-w", "-o",
                            server_options, "start"}) != 0)
      throw std::runtime_error("PostgreSQL did not start");
    running_ = true;
  }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // A connection URL for `database` on this server.
  std::string url(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + socket_.string() +
           "&port=" + std::to_string(port_) + "&user=halvik";
  }

  // Makes a fresh database and returns its URL.
  std::string fresh_database() {
    const std::string name = "t" + std::to_string(++databases_);
    if (as_owner("createdb",
                 {"-h", socket_.string(), "-p", std::to_string(port_), "-U", "halvik", name}) != 0)
      throw std::runtime_error("createdb failed");
    return url(name);
  }

 private:
  int as_owner(const std::string& tool, std::vector<std::string> args) const {
    const std::string program = (bin_ / tool).string();
    if (::geteuid() != 0) return run_command(program, args);
    args.insert(args.begin(), {"-u", "nobody", "--", program});
    return run_command("/usr/sbin/runuser", args);
  }

  std::filesystem::path bin_;
  TempDir dir_;
  std::filesystem::path data_;
  std::filesystem::path socket_;
  int port_ = 0;
  bool running_ = false;
  std::atomic<int> databases_{0};
};

}  // namespace hvk::test
