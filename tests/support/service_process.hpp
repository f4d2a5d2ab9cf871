#pragma once

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace hvk::test {

// The real halvik-service as a child process on 127.0.0.1 at a free port, with its data in
// `data_dir` (and its database at `database_url` when given). Its log goes to the test's standard
// error, or into `log_file` when given. Stopped with SIGTERM.
// Every test client is 127.0.0.1, so the per-address and per-user limits are generous here;
// `extra` comes after them and overrides them (the last value of an option counts).
class ServiceProcess {
 public:
  ServiceProcess(const std::filesystem::path& data_dir, const std::string& database_url = "",
                 std::vector<std::string> extra = {}, const std::filesystem::path& log_file = {}) {
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data", data_dir.string()};
    for (const char* limit :
         {"--register-per-address", "--register-per-hour", "--challenges-per-address",
          "--uploads-per-day", "--upload-mb-per-day", "--upload-total-mb"})
      args.insert(args.end(), {limit, "100000"});
    if (!database_url.empty()) args.insert(args.end(), {"--database", database_url});
    args.insert(args.end(), extra.begin(), extra.end());
    child_ = std::make_unique<ChildProcess>(HALVIK_SERVICE_BINARY, args, log_file.string());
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
  pid_t pid() const { return child_->pid(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }

  // Registers `name` (solving the challenge) and returns the sign-in token.
  std::string sign_up(const std::string& name, const std::string& password = "long password") {
    httplib::Client c = client();
    const auto challenge = c.Get("/api/auth/captcha");
    if (!challenge) throw std::runtime_error("no challenge");
    const std::string& text = challenge->body;
    int a = 0, b = 0;
    char op = 0;
    const auto at = text.find("\"question\": \"");
    const auto id_at = text.find("\"captcha_id\": \"");
    if (at == std::string::npos || id_at == std::string::npos ||
        std::sscanf(text.c_str() + at + 13, "%d %c %d", &a, &op, &b) != 3)
      throw std::runtime_error("unreadable challenge: " + text);
    const std::string id = text.substr(id_at + 15, 32);
    const std::string body = "{\"username\": \"" + name + "\", \"password\": \"" + password +
                             "\", \"captcha_id\": \"" + id + "\", \"captcha_answer\": \"" +
                             std::to_string(op == '+' ? a + b : a - b) + "\"}";
    const auto r = c.Post("/api/auth/register", body, "application/json");
    const std::string key = "\"token\": \"";
    const auto token_at = r ? r->body.find(key) : std::string::npos;
    if (token_at == std::string::npos)
      throw std::runtime_error("registration failed: " + (r ? r->body : "no answer"));
    return r->body.substr(token_at + key.size(), 64);
  }

  // Uploads `bytes` as a mod named `title` ("<title>.rwmod") and returns its id.
  long upload(const std::string& token, const std::string& title, const std::string& bytes,
              const std::string& kind = "mod") {
    const std::string path =
        httplib::append_query_params("/api/modsUpload", {{"title", title},
                                                         {"kind", kind},
                                                         {"version", ""},
                                                         {"description", ""},
                                                         {"file_name", title + ".rwmod"}});
    const auto r = client().Post(path.c_str(), {{"Authorization", "Bearer " + token}}, bytes,
                                 "application/octet-stream");
    const std::string key = "\"id\": ";
    const auto at = r ? r->body.find(key) : std::string::npos;
    if (!r || r->status != 200 || at == std::string::npos)
      throw std::runtime_error("upload failed: " + (r ? r->body : "no answer"));
    return std::stol(r->body.substr(at + key.size()));
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
  bool stopped_ = false;
};

}  // namespace hvk::test
