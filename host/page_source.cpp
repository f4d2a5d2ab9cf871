/*
 * Answers a page request from a folder or by forwarding it, whichever the constructor chose from
 * the location, and then adds the bridge tag to a successful HTML page document. Folder requests
 * go through resolve(), which turns the URL path into a real file inside the root or an empty
 * path. Failures come back as replies with a status: 404 for the folder, 502 for an unreachable
 * development server.
 */
#include "host/page_source.hpp"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "backend/core/media_types.hpp"
#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

constexpr std::string_view BRIDGE_TAG = "<script src=\"/__hvk/bridge.js\"></script>";

PageReply not_found() {
  return {404, "text/plain; charset=utf-8", "未找到"};
}

bool is_http_url(std::string_view location) {
  return location.starts_with("http://") || location.starts_with("https://");
}

// Position just after the opening <head ...> tag, or npos.
std::size_t after_head_tag(std::string_view html) {
  // The search ignores case, and positions found in the copy are used on the original, so lowering
  // must not change the length.
  const std::string lower = ascii_lower(html);
  std::size_t at = 0;
  while ((at = lower.find("<head", at)) != std::string::npos) {
    // The character after "<head" decides: "<header>" has 'e' there and is passed over, while
    // "<head>" and "<head lang=...>" match.
    const std::size_t next = at + 5;
    if (next < lower.size() && (lower[next] == '>' || lower[next] == ' ' || lower[next] == '\t' ||
                                lower[next] == '\n' || lower[next] == '\r')) {
      const std::size_t close = lower.find('>', next);
      return close == std::string::npos ? std::string::npos : close + 1;
    }
    at = next;
  }
  return std::string::npos;
}

}  // namespace

PageSource::PageSource(const std::string& location) {
  if (is_http_url(location)) {
    dev_server_ = location;
    while (dev_server_.ends_with('/'))
      dev_server_.pop_back();
  } else {
    folder_ = text_path(location).parent_path();
  }
}

PageReply PageSource::get(const std::string& path, const std::string& target) const {
  PageReply reply = is_dev_server() ? from_dev_server(target) : from_folder(path);
  // Error answers and other files pass through unchanged, even when they are HTML.
  if (reply.status == 200 && is_page_document(path) && reply.content_type.starts_with("text/html"))
    reply.body = inject_bridge_tag(reply.body);
  return reply;
}

std::string PageSource::inject_bridge_tag(std::string_view html) {
  std::string out(html);
  std::size_t at = after_head_tag(html);
  if (at == std::string::npos) {
    // No head: before the first script, or else at the very start.
    const std::size_t script = ascii_lower(html).find("<script");
    at = script == std::string::npos ? 0 : script;
  }
  out.insert(at, BRIDGE_TAG);
  return out;
}

std::filesystem::path PageSource::resolve(const std::filesystem::path& root,
                                          std::string_view path) {
  // An empty result stands for every refusal, so the caller cannot tell a forbidden path from a
  // missing file.
  if (!path.starts_with('/')) return {};
  if (path == "/") path = "/index.html";
  std::filesystem::path file = root;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    // Doubled and trailing slashes give empty segments, so "/a//b/" names the same file as "/a/b".
    if (segment.empty()) continue;
    // No parent steps, no hidden names, nothing a file system could read as a drive or stream.
    if (segment.front() == '.' ||
        segment.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
      return {};
    file /= text_path(segment);
  }
  std::error_code ec;
  // Both sides are resolved through their links before they are compared; a file that does not
  // exist fails here as well.
  const std::filesystem::path real_root = std::filesystem::canonical(root, ec);
  if (ec) return {};
  const std::filesystem::path real_file = std::filesystem::canonical(file, ec);
  if (ec || !std::filesystem::is_regular_file(real_file, ec)) return {};
  // A link inside the folder may point anywhere; only what really lies inside it is served.
  const auto [in_root, in_file] =
      std::mismatch(real_root.begin(), real_root.end(), real_file.begin(), real_file.end());
  // The comparison goes by whole path components, so with the root /srv/dist a file in /srv/dist2
  // does not count as inside, though the text begins alike.
  if (in_root != real_root.end()) return {};
  return real_file;
}

std::string_view PageSource::content_type_for(const std::filesystem::path& file) {
  return media_type_of(file).value_or("application/octet-stream");
}

PageReply PageSource::from_folder(const std::string& path) const {
  const std::filesystem::path file = resolve(folder_, path);
  if (file.empty()) return not_found();
  std::ifstream in(file, std::ios::binary);
  if (!in) return not_found();
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return {200, std::string(content_type_for(file)), std::move(body)};
}

PageReply PageSource::from_dev_server(const std::string& target) const {
  httplib::Client client(dev_server_);
  client.set_connection_timeout(std::chrono::seconds(2));
  client.set_read_timeout(std::chrono::seconds(10));
  // The target is still percent-encoded as the browser sent it; encoding it again would turn %20
  // into %2520.
  client.set_url_encode(false);
  const auto answer = client.Get(target);
  // This covers getting no answer at all; an error status from the development server is passed on
  // as it is.
  if (!answer) return {502, "text/plain; charset=utf-8", "无法连接开发服务器：" + dev_server_};
  std::string type = answer->get_header_value("Content-Type");
  if (type.empty()) type = "application/octet-stream";
  return {answer->status, std::move(type), answer->body};
}

}  // namespace hvk
