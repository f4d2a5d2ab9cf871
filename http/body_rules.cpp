#include "http/body_rules.hpp"

#include <charconv>
#include <system_error>

namespace hvk {

std::optional<long long> declared_length(const httplib::Request& req) {
  const auto found = req.headers.find("Content-Length");
  if (found == req.headers.end()) return std::nullopt;
  // The whole value: get_header_value() ends it at a NUL, which a percent-escape can put there.
  const std::string& text = found->second;
  long long length = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size() || length < 0) return -1;
  return length;
}

std::optional<BodyRefusal> body_refusal(const httplib::Request& req, std::uint64_t most_bytes) {
  // The library would read a chunked body to its end, whatever it grows to.
  if (req.has_header("Transfer-Encoding")) return BodyRefusal{411, "请求内容必须注明长度"};
  const std::optional<long long> length = declared_length(req);
  if (!length || *length == 0) return std::nullopt;
  if (*length < 0) return BodyRefusal{400, "请求内容长度无效"};
  if (static_cast<unsigned long long>(*length) > most_bytes)
    return BodyRefusal{413, "请求内容过大"};
  return std::nullopt;
}

}  // namespace hvk
