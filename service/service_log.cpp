/*
 * Sets up the service's logger on standard error and turns outside text into values that keep a
 * log line parseable. log_value walks the text one code point at a time, escaping or copying each,
 * and decides on the way whether the result needs quotes.
 */
#include "service/service_log.hpp"

#include <spdlog/sinks/stdout_sinks.h>

#include <optional>

#include "backend/core/text.hpp"

namespace hvk::service {
namespace {

// Control characters and Unicode's own line and paragraph separators: a reader of the log may end
// a line at any of them.
bool breaks_lines(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029;
}

void append_hex_escape(std::string& out, char byte) {
  static constexpr char HEX[] = "0123456789abcdef";
  // A plain char may be negative, and a negative shift result would index before HEX. A newline,
  // byte 10, becomes \x0a.
  const auto b = static_cast<unsigned char>(byte);
  out += "\\x";
  out += HEX[b >> 4];
  out += HEX[b & 15];
}

}  // namespace

Logger make_service_logger() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  auto log = std::make_shared<spdlog::logger>("halvik-service", sink);
  log->set_pattern("time=%Y-%m-%dT%H:%M:%S.%e%z level=%l %v");
  log->set_level(spdlog::level::info);
  log->flush_on(spdlog::level::info);
  return log;
}

std::string log_value(std::string_view value) {
  std::string escaped;
  bool quote = value.empty();
  for (std::size_t pos = 0; pos < value.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> cp = decode_code_point(value, pos);
    // The decoder moves pos, so piece is the bytes just consumed; U+2028 is escaped as its three
    // UTF-8 bytes, \xe2\x80\xa8.
    const std::string_view piece = value.substr(start, pos - start);
    if (!cp || breaks_lines(*cp)) {
      for (const char byte : piece)
        append_hex_escape(escaped, byte);
      quote = true;
    } else if (*cp == '"' || *cp == '\\') {
      escaped += '\\';
      escaped += piece;
      quote = true;
    } else {
      escaped += piece;
      quote = quote || *cp == ' ' || *cp == '=';
    }
  }
  return quote ? "\"" + escaped + "\"" : escaped;
}

}  // namespace hvk::service
