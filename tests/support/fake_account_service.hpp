/*
 * Runs a local HTTP server whose single handler serves all GET, POST and PUT requests from tables
 * the test fills in. A request first waits while its route is held, is then recorded, and last
 * gets the answer stored under "METHOD /path". The server's threads and the test share these
 * tables under one mutex.
 */
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "backend/core/json.hpp"
#include "tests/support/local_http_server.hpp"

namespace hvk::test {

// A stand-in account service on 127.0.0.1: each "METHOD /path" answers what the test set
// (JSON 200 by default) and every request is recorded.
class FakeAccountService {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string type = "application/json";
  };
  struct Seen {
    std::string method;
    std::string path;
    std::string query;  // as the server decoded it
    std::multimap<std::string, std::string> params;
    std::string body;
    std::string authorization;
    std::string content_type;
    std::string cookie;
  };

  FakeAccountService() {
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      // Waiting gives up the mutex, so the test can still set answers or release the route
      // meanwhile.
      released_.wait(lock, [&] { return !held_.contains(req.method + " " + req.path); });
      std::string query;
      for (const auto& [k, v] : req.params)
        query += (query.empty() ? "" : "&") + k + "=" + v;
      // Recorded only after the wait, so a held request doesn't show in seen() until its route is
      // released.
      seen_.push_back({req.method,
                       req.path,
                       query,
                       {req.params.begin(), req.params.end()},
                       req.body,
                       req.get_header_value("Authorization"),
                       req.get_header_value("Content-Type"),
                       req.get_header_value("Cookie")});
      // Looked up after the wait too, so an answer set while the request was held is the one it
      // gets.
      const auto it = answers_.find(req.method + " " + req.path);
      // A route without an answer gives 404, though the request has already been recorded.
      if (it == answers_.end()) {
        res.status = 404;
        res.set_content(R"({"ok": false, "error": "not found"})", "application/json");
        return;
      }
      res.status = it->second.status;
      if (const auto cookie = cookies_.find(it->first); cookie != cookies_.end())
        res.set_header("Set-Cookie", cookie->second);
      res.set_content(it->second.body, it->second.type);
    };
    auto& s = http_.server();
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    // Started last, once the handlers are registered.
    http_.start();
  }

  // Held requests go on first: the server cannot stop while one waits.
  ~FakeAccountService() {
    {
      // The lock must end before stop(): the woken handlers need the mutex to finish, and stop()
      // waits for them.
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    released_.notify_all();
    http_.stop();
  }
  FakeAccountService(const FakeAccountService&) = delete;
  FakeAccountService& operator=(const FakeAccountService&) = delete;

  void answer(const std::string& route, const json& body, int status = 200) {
    std::lock_guard lock(mutex_);
    answers_[route] = Answer{status, body.dump(), "application/json"};
  }
  void answer_raw(const std::string& route, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[route] = std::move(a);
  }

  // Requests of the route wait until it is released, so a test can act while one is under way.
  void hold(const std::string& route) {
    std::lock_guard lock(mutex_);
    held_.insert(route);
  }
  void release(const std::string& route) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(route);
    }
    // Wakes every waiting request; those whose own route is still held go back to waiting.
    released_.notify_all();
  }

  // The route's answers also set this cookie.
  void set_cookie(const std::string& route, std::string cookie) {
    std::lock_guard lock(mutex_);
    cookies_[route] = std::move(cookie);
  }

  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  Seen last() const {
    std::lock_guard lock(mutex_);
    // Needs at least one recorded request.
    return seen_.back();
  }
  std::string url() const { return http_.url(""); }
  // Held routes are not cleared here, so release them first.
  void stop() { http_.stop(); }

 private:
  LocalHttpServer http_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::string> cookies_;
  std::vector<Seen> seen_;
  std::set<std::string> held_;
  std::condition_variable released_;
};

}  // namespace hvk::test
