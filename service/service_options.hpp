#pragma once

// The command line of halvik-service.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "service/domain/registration_gate.hpp"

namespace hvk::service {

struct ServiceOptions {
  std::string host = "127.0.0.1";
  int port = 4123;  // 0 picks a free port
  std::filesystem::path data_dir = "service-data";
  std::string database;  // empty: SQLite in the data folder; else a postgresql:// URL
  std::size_t max_upload_bytes = 64 * 1024 * 1024;
  std::int64_t token_lifetime_seconds = 30 * 24 * 3600;
  std::int64_t captcha_lifetime_seconds = 300;
  // Peers whose X-Real-IP names the client (canonical addresses); none by default.
  std::vector<std::string> trusted_proxies;
  int threads = 128;  // most connections served at once; threads start on demand
  std::size_t database_connections = 8;
  std::string status_message = "运行正常";
  // Who may register (with the invite codes for RegistrationMode::INVITE) and how fast.
  RegistrationRules registration;
  std::int64_t challenges_per_address = 10;
  std::int64_t challenges_total = 10000;
  // Each user's upload quota.
  std::int64_t uploads_per_day = 20;
  std::int64_t upload_bytes_per_day = 256LL * 1024 * 1024;
  std::int64_t upload_bytes_total = 1024LL * 1024 * 1024;
};

struct ParsedOptions {
  std::optional<ServiceOptions> options;  // nothing when the program should only print `text`
  std::string text;                       // help, or why the command line is wrong
  bool error = false;
};

ParsedOptions parse_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace hvk::service
