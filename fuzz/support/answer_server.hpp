#pragma once

// A service on 127.0.0.1 that gives every request the answer it is told to give: the fuzzer's
// bytes reach a client through its real transport, and nothing leaves the machine.

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/support/fuzz_support.hpp"

namespace hvk::fuzz {

class AnswerServer {
 public:
  AnswerServer() {
    const auto answer = [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = status_;
      res.set_content(body_, content_type_);
    };
    // Without these, every answer waits for a delayed acknowledgement and a fresh connection.
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(1000000);
    server_.Get(".*", answer);
    server_.Post(".*", answer);
    server_.Put(".*", answer);
    port_ = server_.bind_to_any_port("127.0.0.1");
    require(port_ > 0, "the answer server listens on 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~AnswerServer() {
    server_.stop();
    thread_.join();
  }

  AnswerServer(const AnswerServer&) = delete;
  AnswerServer& operator=(const AnswerServer&) = delete;

  void answer(int status, std::string body, std::string content_type = "application/json") {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    content_type_ = std::move(content_type);
  }

  std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  std::string content_type_;
};

}  // namespace hvk::fuzz
