/*
 * Turns the command line into a ServiceOptions, or into text to print when help was asked for or
 * something is wrong. Parsing starts from the struct's defaults and overwrites them option by
 * option; helpers check numbers, the listen address and the registration mode, and report a bad
 * value by throwing std::invalid_argument. parse_options catches that in one place and puts the
 * message above the usage text. Rules that span several options are checked after the last
 * argument.
 */
#include "service/service_options.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "service/http/client_address.hpp"

namespace hvk::service {
namespace {

std::int64_t number(const std::string& option, const std::string& text, std::int64_t low,
                    std::int64_t high) {
  std::int64_t value = 0;
  // from_chars skips no blanks and takes no plus sign, and it stops at the first character that
  // does not fit. Comparing ptr with the end therefore refuses "12x", while ec catches empty text
  // and values too large for 64 bits. Both bounds are inclusive.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size() || value < low || value > high)
    throw std::invalid_argument(option + " needs a whole number from " + std::to_string(low) +
                                " to " + std::to_string(high));
  return value;
}

void parse_listen(ServiceOptions& o, const std::string& text) {
  // The last colon splits host from port, so a host may contain colons itself: "::1:4123" gives
  // host "::1" and port 4123. A missing host is refused here, a missing port by number().
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0)
    throw std::invalid_argument("--listen needs HOST:PORT");
  o.host = text.substr(0, colon);
  o.port = static_cast<int>(number("--listen", text.substr(colon + 1), 0, 65535));
}

constexpr std::int64_t MIB = 1024 * 1024;

RegistrationMode registration_mode(const std::string& text) {
  if (text == "open") return RegistrationMode::OPEN;
  if (text == "closed") return RegistrationMode::CLOSED;
  if (text == "invite") return RegistrationMode::INVITE;
  throw std::invalid_argument("--registration needs open, closed or invite");
}

// Codes without invite mode are refused as well as invite mode without codes, so codes given under
// a mode that does not use them are reported rather than ignored.
void check_registration(const RegistrationRules& r) {
  const bool invite = r.mode == RegistrationMode::INVITE;
  if (invite && r.invite_codes.empty())
    throw std::invalid_argument("--registration invite needs at least one --invite-code");
  if (!invite && !r.invite_codes.empty())
    throw std::invalid_argument("--invite-code needs --registration invite");
}

}  // namespace

// The defaults in parentheses are plain text, not read from ServiceOptions, so a changed default
// has to be changed here too.
std::string usage_text() {
  return "usage: halvik-service [options]\n"
         "  --listen HOST:PORT       where to answer (127.0.0.1:4123; port 0 picks a free one)\n"
         "  --data DIR               data folder: SQLite file and mod files (service-data)\n"
         "  --database URL           postgresql://... instead of SQLite\n"
         "  --max-upload-mb N        largest mod upload in MiB (64)\n"
         "  --token-days N           how long a sign-in lasts (30)\n"
         "  --token-ttl SECONDS      the same in seconds\n"
         "  --captcha-ttl SECONDS    how long a challenge lasts (300)\n"
         "  --trusted-proxy ADDR     a reverse proxy whose X-Real-IP header names the client\n"
         "                           (repeatable; the proxy must set it)\n"
         "  --threads N              most connections served at once, a thread each (128)\n"
         "  --db-connections N       database connections per instance (8)\n"
         "  --status-message TEXT    the message /api/status shows\n"
         "  --registration MODE      open, closed or invite (open)\n"
         "  --invite-code CODE       a code that lets one register under invite (repeatable)\n"
         "  --register-per-address N registrations an hour from one address (3)\n"
         "  --register-per-hour N    registrations an hour from everyone (30)\n"
         "  --challenges-per-address N  unexpired challenges of one address (10)\n"
         "  --challenges-total N     unexpired challenges of everyone (10000)\n"
         "  --uploads-per-day N      mod uploads a user may make in 24 hours (20)\n"
         "  --upload-mb-per-day N    MiB a user may upload in 24 hours (256)\n"
         "  --upload-total-mb N      MiB of mods a user may have in all (1024)\n"
         "  --help\n";
}

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ServiceOptions o;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Help ends parsing at once, so later arguments are not looked at, but a mistake before it
      // is still reported as an error.
      if (a == "--help" || a == "-h") return {std::nullopt, usage_text(), false};
      // Its X-Forwarded-For could be written by any client, and proxies set up for it do not
      // send X-Real-IP: taking X-Real-IP in its place would make every user one address.
      if (a == "--behind-proxy")
        throw std::invalid_argument(
            "--behind-proxy is gone: name the proxy with --trusted-proxy ADDR and have it set "
            "X-Real-IP (nginx: proxy_set_header X-Real-IP $remote_addr;)");
      // Options that take a value. The name is looked up before the value is fetched, so an
      // unknown option in last place is called unknown rather than told it needs a value. A new
      // option needs an entry here and a branch below.
      static const std::vector<std::string> with_value = {"--listen",
                                                          "--data",
                                                          "--database",
                                                          "--max-upload-mb",
                                                          "--token-days",
                                                          "--token-ttl",
                                                          "--captcha-ttl",
                                                          "--threads",
                                                          "--db-connections",
                                                          "--status-message",
                                                          "--trusted-proxy",
                                                          "--registration",
                                                          "--invite-code",
                                                          "--register-per-address",
                                                          "--register-per-hour",
                                                          "--challenges-per-address",
                                                          "--challenges-total",
                                                          "--uploads-per-day",
                                                          "--upload-mb-per-day",
                                                          "--upload-total-mb"};
      if (std::find(with_value.begin(), with_value.end(), a) == with_value.end())
        throw std::invalid_argument("unknown option " + a);
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      // Steps over the value, so the loop does not read it as an option. When a single-valued
      // option is repeated, the last one wins.
      const std::string& v = args[++i];
      if (a == "--listen") {
        parse_listen(o, v);
      } else if (a == "--data") {
        o.data_dir = v;
      } else if (a == "--database") {
        o.database = v;
      } else if (a == "--max-upload-mb") {
        // The cast comes before the multiplication so that it is done in size_t: 4096 MiB is
        // 4294967296 bytes, more than a 32-bit int holds.
        o.max_upload_bytes = static_cast<std::size_t>(number(a, v, 1, 4096)) * 1024 * 1024;
      } else if (a == "--token-days") {
        o.token_lifetime_seconds = number(a, v, 1, 3650) * 24 * 3600;
      } else if (a == "--token-ttl") {
        // Writes the same field as --token-days, so the later of the two on the command line
        // counts. The upper bound is the same 3650 days, in seconds.
        o.token_lifetime_seconds = number(a, v, 1, 3650LL * 24 * 3600);
      } else if (a == "--captcha-ttl") {
        o.captcha_lifetime_seconds = number(a, v, 1, 3600);
      } else if (a == "--threads") {
        o.threads = static_cast<int>(number(a, v, 1, 512));
      } else if (a == "--db-connections") {
        o.database_connections = static_cast<std::size_t>(number(a, v, 1, 256));
      } else if (a == "--status-message") {
        o.status_message = v;
      } else if (a == "--trusted-proxy") {
        // The canonical form is kept, not the text as typed, because trusted_proxies holds
        // canonical addresses.
        const auto address = canonical_address(v);
        if (!address) throw std::invalid_argument("--trusted-proxy needs an IPv4 or IPv6 address");
        o.trusted_proxies.push_back(*address);
      } else if (a == "--registration") {
        o.registration.mode = registration_mode(v);
      } else if (a == "--invite-code") {
        if (v.empty() || v.size() > 200 || v.find_first_of(" \t\r\n") != std::string::npos)
          throw std::invalid_argument("--invite-code needs 1 to 200 characters without blanks");
        o.registration.invite_codes.push_back(v);
      } else if (a == "--register-per-address") {
        o.registration.per_address = number(a, v, 1, 1'000'000);
      } else if (a == "--register-per-hour") {
        o.registration.per_hour = number(a, v, 1, 1'000'000);
      } else if (a == "--challenges-per-address") {
        o.challenges_per_address = number(a, v, 1, 1'000'000);
      } else if (a == "--challenges-total") {
        o.challenges_total = number(a, v, 1, 100'000'000);
      } else if (a == "--uploads-per-day") {
        o.uploads_per_day = number(a, v, 1, 1'000'000);
      } else if (a == "--upload-mb-per-day") {
        // The bound of 2^30 MiB keeps the product at 2^50 bytes, well within 64 bits.
        o.upload_bytes_per_day = number(a, v, 1, 1LL << 30) * MIB;
      } else if (a == "--upload-total-mb") {
        o.upload_bytes_total = number(a, v, 1, 1LL << 30) * MIB;
      } else {
        // Reached only by a name that is listed in with_value but has no branch above.
        throw std::invalid_argument("unknown option " + a);
      }
    }
    // Has to wait for the end of the loop, since --invite-code may come before --registration.
    check_registration(o.registration);
  } catch (const std::invalid_argument& e) {
    // The error flag separates this from help: main prints it to standard error and exits with 2,
    // where help goes to standard output with 0.
    return {std::nullopt, std::string(e.what()) + "\n" + usage_text(), true};
  }
  return {o, "", false};
}

}  // namespace hvk::service
