#include "service/service_options.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace hvk::service {
namespace {

std::int64_t number(const std::string& option, const std::string& text, std::int64_t low,
                    std::int64_t high) {
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size() || value < low || value > high)
    throw std::invalid_argument(option + " needs a whole number from " + std::to_string(low) +
                                " to " + std::to_string(high));
  return value;
}

void parse_listen(ServiceOptions& o, const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw std::invalid_argument("--listen needs HOST:PORT");
  o.host = text.substr(0, colon);
  o.port = static_cast<int>(number("--listen", text.substr(colon + 1), 0, 65535));
}

}  // namespace

std::string usage_text() {
  return "usage: halvik-service [options]\n"
         "  --listen HOST:PORT       where to answer (127.0.0.1:4123; port 0 picks a free one)\n"
         "  --data DIR               data folder: SQLite file and mod files (service-data)\n"
         "  --database URL           postgresql://... instead of SQLite\n"
         "  --max-upload-mb N        largest mod upload in MiB (64)\n"
         "  --token-days N           how long a sign-in lasts (30)\n"
         "  --token-ttl SECONDS      the same in seconds\n"
         "  --captcha-ttl SECONDS    how long a challenge lasts (300)\n"
         "  --behind-proxy           take the client address from X-Forwarded-For\n"
         "  --threads N              request threads (16)\n"
         "  --db-connections N       database connections per instance (8)\n"
         "  --status-message TEXT    the message /api/status shows\n"
         "  --help\n";
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ServiceOptions o;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--help" || a == "-h") return {std::nullopt, usage_text(), false};
      if (a == "--behind-proxy") {
        o.behind_proxy = true;
        continue;
      }
      static const std::vector<std::string> with_value = {
          "--listen",    "--data",        "--database", "--max-upload-mb",  "--token-days",
          "--token-ttl", "--captcha-ttl", "--threads",  "--db-connections", "--status-message"};
      if (std::find(with_value.begin(), with_value.end(), a) == with_value.end())
        throw std::invalid_argument("unknown option " + a);
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--listen") {
        parse_listen(o, v);
      } else if (a == "--data") {
        o.data_dir = v;
      } else if (a == "--database") {
        o.database = v;
      } else if (a == "--max-upload-mb") {
        o.max_upload_bytes = static_cast<std::size_t>(number(a, v, 1, 4096)) * 1024 * 1024;
      } else if (a == "--token-days") {
        o.token_lifetime_seconds = number(a, v, 1, 3650) * 24 * 3600;
      } else if (a == "--token-ttl") {
        o.token_lifetime_seconds = number(a, v, 1, 3650LL * 24 * 3600);
      } else if (a == "--captcha-ttl") {
        o.captcha_lifetime_seconds = number(a, v, 1, 3600);
      } else if (a == "--threads") {
        o.threads = static_cast<int>(number(a, v, 1, 512));
      } else if (a == "--db-connections") {
        o.database_connections = static_cast<std::size_t>(number(a, v, 1, 256));
      } else if (a == "--status-message") {
        o.status_message = v;
      } else {
        throw std::invalid_argument("unknown option " + a);
      }
    }
  } catch (const std::invalid_argument& e) {
    return {std::nullopt, std::string(e.what()) + "\n" + usage_text(), true};
  }
  return {o, "", false};
}

}  // namespace hvk::service
