#include "backend/account/account_client.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "backend/core/operation_error.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

// A stored number that no request could sensibly wait: negative or not a number gives the
// default, anything else is held within these bounds.
constexpr double SHORTEST_TIMEOUT = 0.1;
constexpr double LONGEST_TIMEOUT = 300;

double held_timeout(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return ACCOUNT_DEFAULT_TIMEOUT;
  return std::clamp(seconds, SHORTEST_TIMEOUT, LONGEST_TIMEOUT);
}

// Seconds from the stored setting: a number, or text spelling one; empty or 0 gives the default.
double read_timeout(const json& value) {
  if (!truthy(value)) return ACCOUNT_DEFAULT_TIMEOUT;
  if (value.is_boolean()) return 1.0;
  if (value.is_number()) return held_timeout(value.get<double>());
  if (value.is_string()) {
    const std::string_view text = trim(value.get_ref<const std::string&>());
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec == std::errc() && end == text.data() + text.size()) return held_timeout(seconds);
  }
  throw std::invalid_argument("could not convert timeout to a number: " + dump_line(value));
}

}  // namespace

std::string strip_trailing_slashes(std::string_view url) {
  while (url.ends_with('/'))
    url.remove_suffix(1);
  return std::string(url);
}

AccountClient::AccountClient(Config& config, std::string fallback_url)
    : config_(config), fallback_url_(std::move(fallback_url)) {}

json AccountClient::account_cfg() const {
  json record = config_.get("account");
  return record.is_object() ? record : json::object();
}

void AccountClient::update_account(const json& changes) {
  const auto hold = config_.hold();
  json record = account_cfg();
  for (const auto& [key, value] : changes.items())
    record[key] = value;
  config_.set("account", record);
  config_.save();
}

std::string AccountClient::base_url() const {
  const std::string stored = as_text(member(account_cfg(), "base_url"));
  return strip_trailing_slashes(stored.empty() ? fallback_url_ : stored);
}

double AccountClient::timeout_seconds() const {
  return read_timeout(member(account_cfg(), "timeout"));
}

bool AccountClient::signed_in() const {
  return !as_text(member(account_cfg(), "token")).empty();
}

HttpRequest AccountClient::prepare(std::string_view method, std::string_view path) const {
  const json record = account_cfg();
  const std::string base = base_url();
  if (!base.starts_with("http://") && !base.starts_with("https://"))
    throw OperationError("账号服务地址无效（缺少 http:// 或 https://）：" + base);

  HttpRequest request;
  request.method = std::string(method);
  request.url = base + std::string(path);
  const std::string token = as_text(member(record, "token"));
  if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
  return request;
}

Outcome<json> AccountClient::request(std::string_view method, std::string_view path,
                                     const json& payload, std::stop_token stop) const {
  HttpRequest request = prepare(method, path);
  request.stop = std::move(stop);
  request.headers.emplace_back("Content-Type", "application/json");
  if (!payload.is_null()) request.body = dump_line(payload, true);

  HttpResponse response;
  try {
    const auto limit = std::chrono::milliseconds(static_cast<long long>(timeout_seconds() * 1000));
    request.connect_timeout = limit;
    request.read_timeout = limit;
    response = session_.perform(request);
  } catch (const std::exception& e) {
    return Failure{std::string("无法连接账号服务: ") + e.what()};
  }

  if (response.status >= 400) {
    try {
      return parse_json(response.body);
    } catch (const json::exception&) {
      return Failure{"账号服务返回 HTTP " + std::to_string(response.status)};
    }
  }
  try {
    return parse_json(response.body);
  } catch (const json::exception& e) {
    return Failure{std::string("无法连接账号服务: ") + e.what()};
  }
}

}  // namespace hvk
