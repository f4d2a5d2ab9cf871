#pragma once

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace hvk::test {

// The real halvik-service as a child process on 127.0.0.1 at a free port, with its data in
// `data_dir` (and its database at `database_url` when given). Stopped with SIGTERM.
class ServiceProcess {
 public:
  ServiceProcess(const std::filesystem::path& data_dir, const std::string& database_url = "",
                 std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data", data_dir.string()};
    if (!database_url.empty()) args.insert(args.end(), {"--database", database_url});
    args.insert(args.end(), extra.begin(), extra.end());
    child_ = std::make_unique<ChildProcess>(HALVIK_SERVICE_BINARY, args);
    const auto line = child_->read_line(std::chrono::seconds(60));
    const std::string prefix = "listening on http://127.0.0.1:";
    if (!line || line->rfind(prefix, 0) != 0)
      throw std::runtime_error("halvik-service did not start: " + line.value_or("(no output)"));
    port_ = std::stoi(line->substr(prefix.size()));
  }
  ~ServiceProcess() {
    if (!stopped_) stop();
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // SIGTERM, then the exit code.
  int stop() {
    stopped_ = true;
    child_->send(SIGTERM);
    return child_->wait();
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
  bool stopped_ = false;
};

}  // namespace hvk::test
