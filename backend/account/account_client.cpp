/*
 * Builds and sends the requests to the account service. Address, time-out and token are read from
 * the settings for each request, so a changed address or a sign-out applies to the next one.
 * request() takes the URL and sign-in header from prepare() and turns the result into the
 * service's JSON or a Failure; a caller with its own kind of body uses prepare() and the session
 * directly.
 */
#include "backend/account/account_client.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "backend/core/operation_error.hpp"
#include "backend/core/text.hpp"
#include "backend/net/failure_kinds.hpp"
#include "backend/platform/failure_kinds.hpp"

namespace hvk {

std::string strip_trailing_slashes(std::string_view url) {
  while (url.ends_with('/'))
    url.remove_suffix(1);
  return std::string(url);
}

AccountClient::AccountClient(Config& config, std::string fallback_url)
    : config_(config), fallback_url_(std::move(fallback_url)) {}

std::string AccountClient::base_url() const {
  const std::string stored = settings().base_url_text();
  // The fallback is cut too, so adding a path that begins with "/" does not double the slash.
  return strip_trailing_slashes(stored.empty() ? fallback_url_ : stored);
}

double AccountClient::timeout_seconds() const {
  return settings().timeout_seconds();
}

bool AccountClient::signed_in() const {
  return settings().signed_in();
}

HttpRequest AccountClient::prepare(std::string_view method, std::string_view path) const {
  const AccountSettings stored = settings();
  const std::string base = base_url();
  if (!base.starts_with("http://") && !base.starts_with("https://"))
    throw OperationError("账号服务地址无效（缺少 http:// 或 https://）：" + base);

  HttpRequest request;
  request.method = std::string(method);
  request.url = base + std::string(path);
  if (stored.signed_in()) request.headers.emplace_back("Authorization", "Bearer " + stored.token);
  return request;
}

Outcome<json> AccountClient::request(std::string_view method, std::string_view path,
                                     const json& payload, std::stop_token stop) const {
  // Outside the try, so the OperationError for a bad address reaches the caller instead of
  // becoming a Failure.
  HttpRequest request = prepare(method, path);
  request.stop = std::move(stop);
  request.headers.emplace_back("Content-Type", "application/json");
  if (!payload.is_null()) request.body = dump_line(payload, true);

  HttpResponse response;
  try {
    // Fractions of a second count: 2.5 gives 2500 ms.
    const auto limit = std::chrono::milliseconds(static_cast<long long>(timeout_seconds() * 1000));
    request.connect_timeout = limit;
    request.read_timeout = limit;
    response = session_.perform(request);
  } catch (const std::exception& e) {
    return Failure{platform::failure_kind_of(e), std::string("无法连接账号服务: ") + e.what()};
  }

  // An error status with a JSON body is still an answer; the status alone decides only when the
  // body cannot be parsed.
  if (response.status >= 400) {
    try {
      return with_status_kind(parse_json(response.body), response.status);
    } catch (const json::exception&) {
      return Failure{failure_kind_of_status(response.status),
                     "账号服务返回 HTTP " + std::to_string(response.status)};
    }
  }
  try {
    return parse_json(response.body);
  } catch (const json::exception& e) {
    return Failure{FailureKind::SERVER, std::string("无法连接账号服务: ") + e.what()};
  }
}

json with_status_kind(json answer, int status) {
  // {"ok": false} with status 503 gains the kind for 503, while a kind the service named stays.
  if (answer.is_object() && member(answer, "ok") == false && !answer.contains("kind"))
    answer["kind"] = to_string(failure_kind_of_status(status));
  return answer;
}

}  // namespace hvk
