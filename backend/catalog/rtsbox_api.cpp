/*
 * Sends a search as a form POST with browser-like headers and reduces the reply to a JSON array of
 * items. search_mods() and search_maps() pick the board, and search() does the work. It returns
 * items, or an empty array when the site has nothing to show, and throws RtsboxAPIError for
 * transport failures, outages, malformed JSON and error codes. The headers are built once in the
 * constructor and copied into each request.
 */
#include "backend/catalog/rtsbox_api.hpp"

#include <algorithm>

#include "backend/core/logger_names.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

constexpr std::string_view FALLBACK_KEYWORD = "%";
constexpr std::size_t SNIPPET_LENGTH = 200;

// "https://host:port" of a URL (scheme and authority).
std::string site_root(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  // The search starts after "://" so that its slashes are not taken for the path. With no path,
  // find_first_of() gives npos and substr() keeps the whole text; host:81/x?y is cut after 81.
  const auto path_start = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, path_start));
}

// A keyword that is empty or only blanks is sent as FALLBACK_KEYWORD.
std::string keyword_text(std::string_view keyword) {
  std::string text(trim(keyword));
  return text.empty() ? std::string(FALLBACK_KEYWORD) : text;
}

// Cutting by code points avoids splitting a multi-byte character, and newlines become blanks so
// the error text stays on one line.
std::string one_line_snippet(std::string_view body) {
  std::string snippet(first_code_points(body, SNIPPET_LENGTH));
  std::replace(snippet.begin(), snippet.end(), '\n', ' ');
  return snippet;
}

// A server failure, or a refusal to serve anyone for now: the site, not the search, is at fault.
bool site_unavailable(long status) {
  return status >= 500 || status == 429;
}

}  // namespace

RtsboxAPI::RtsboxAPI(std::string api_url, std::chrono::milliseconds timeout)
    : api_url_(std::move(api_url)),
      timeout_(timeout),
      session_(Cookies::KEPT),
      log_(get_logger(logger_names::RTSBOX_API)) {
  // Read from the member because the parameter has been moved from. Deriving Referer and Origin
  // from it keeps them in step with another endpoint.
  const std::string root = site_root(api_url_);
  headers_ = {
      {"User-Agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/124.0 Safari/537.36"},
      {"Referer", root + "/"},
      {"Origin", root},
      {"Accept", "application/json, text/javascript, */*; q=0.01"},
      {"X-Requested-With", "XMLHttpRequest"},
      {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
  };
}

json RtsboxAPI::search(std::string_view bbs_id, std::string_view keyword, long page) const {
  const std::string kw = keyword_text(keyword);
  log_->debug("搜索 bbs_id={} keyword={} page={}", bbs_id, quoted_repr(kw), page);

  HttpRequest request;
  request.method = "POST";
  request.url = api_url_;
  request.headers = headers_;
  request.body = form_encode(
      {{"bbs_id", std::string(bbs_id)}, {"keyword", kw}, {"page", std::to_string(page)}});
  // Connecting and reading each get this limit, so a call can last longer than the timeout itself.
  request.connect_timeout = timeout_;
  request.read_timeout = timeout_;

  HttpResponse response;
  try {
    response = session_.perform(request);
  } catch (const HttpTransportError& e) {
    log_->warn("rtsbox 网络请求失败：{}", e.what());
    // The transport error's kind is kept, so callers can still tell the failures apart.
    throw RtsboxAPIError(e.kind(), std::string("网络请求失败：") + e.what());
  }

  const std::string& body = response.body;
  const std::string_view start = trim(body);
  // The first non-blank character decides, not the status: HTML with status 404 becomes an empty
  // list and with 503 an error, while a body starting like JSON is parsed whatever its status.
  if (!start.starts_with('{') && !start.starts_with('[')) {
    // The site's "nothing found" page is HTML too, but an outage must not read as no results.
    if (site_unavailable(response.status)) {
      log_->warn("rtsbox 暂时无法访问：HTTP {}", response.status);
      throw RtsboxAPIError(
          FailureKind::SERVER,
          "资源站暂时无法访问（HTTP " + std::to_string(response.status) + "），请稍后再试");
    }
    log_->debug("rtsbox 返回非 JSON（空结果页），已降级为空列表");
    return json::array();
  }
  json parsed;
  try {
    parsed = parse_json(body);
  } catch (const json::exception&) {
    throw RtsboxAPIError(FailureKind::SERVER, "响应不是合法 JSON：" + one_line_snippet(body));
  }
  // A top-level array parses but carries no code to check, so it counts as no results.
  if (!parsed.is_object()) return json::array();
  const json code = member(parsed, "code");
  // Comparing as double accepts both 200 and 200.0; a code sent as the text "200" is refused.
  if (!code.is_number() || code.get<double>() != 200.0)
    throw RtsboxAPIError(FailureKind::SERVER,
                         "API 返回错误：code=" + as_text(code, "None") +
                             " message=" + as_text(member(parsed, "message"), "None"));
  json data = member(parsed, "data");
  // Callers iterate over the result, so data of another type is replaced by an empty array.
  return data.is_array() ? data : json::array();
}

json RtsboxAPI::search_mods(std::string_view keyword, long page) const {
  return search(BBS_ID_MOD, keyword, page);
}

json RtsboxAPI::search_maps(std::string_view keyword, long page) const {
  return search(BBS_ID_MAP, keyword, page);
}

}  // namespace hvk
