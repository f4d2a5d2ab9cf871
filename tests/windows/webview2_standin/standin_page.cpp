/*
 * Plays a page load over HTTP, in the order visit_page keeps: fetch the page, look for the bridge
 * script, trade the fragment's ticket for a token, then ask for the operations with it. Each
 * request blocks, so the caller needs a thread that can wait. A step that fails leaves its
 * PageVisit fields at their earlier values.
 */
#include "standin_page.hpp"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string_view>

namespace standin {
namespace {

constexpr std::string_view LOOPBACK = "http://127.0.0.1:";

std::string fragment_value(const std::string& fragment, const std::string& name) {
  // With "=" in the key, "ticket" can't match "tickets=1". From "a=1&ticket=x%20y" it yields "x
  // y".
  const std::string key = name + "=";
  std::size_t at = 0;
  while (at < fragment.size()) {
    const std::size_t end = std::min(fragment.find('&', at), fragment.size());
    if (fragment.compare(at, key.size(), key) == 0)
      return httplib::detail::decode_url(fragment.substr(at + key.size(), end - at - key.size()),
                                         false);
    at = end + 1;
  }
  return {};
}

}  // namespace

PageVisit visit_page(const std::string& url, const std::string& kept_token) {
  PageVisit visit;
  visit.token = kept_token;
  if (url.compare(0, LOOPBACK.size(), LOOPBACK) != 0) return visit;
  const std::size_t path_at = url.find('/', LOOPBACK.size());
  const std::size_t hash_at = url.find('#');
  // The port ends at the path or the fragment, whichever comes first, or at the end of the
  // address.
  const std::string port_text =
      url.substr(LOOPBACK.size(), std::min(path_at, hash_at) - LOOPBACK.size());
  // Throws when no number is there; the caller must catch it.
  const int port = std::stoi(port_text);
  std::string path = path_at == std::string::npos ? "/" : url.substr(path_at, hash_at - path_at);
  const std::string fragment = hash_at == std::string::npos ? "" : url.substr(hash_at + 1);

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(10);
  client.set_read_timeout(30);
  const auto page = client.Get(path);
  if (!page) return visit;
  visit.reached = true;
  visit.status = page->status;
  visit.has_bridge = page->body.find("/__hvk/bridge.js") != std::string::npos;

  const std::string ticket = fragment_value(fragment, "ticket");
  if (!ticket.empty()) {
    const auto claimed =
        client.Post("/__hvk/claim", httplib::Headers{{"X-Hvk-Ticket", ticket}}, "", "text/plain");
    if (claimed && claimed->status == 200) {
      // Parsing without exceptions: a malformed body gives a value that is no object, and the kept
      // token stays.
      const auto answer = nlohmann::json::parse(claimed->body, nullptr, false);
      if (answer.is_object() && answer.contains("token") && answer["token"].is_string())
        visit.token = answer["token"].get<std::string>();
    }
  }
  const auto operations = client.Get("/__hvk/ops", httplib::Headers{{"X-Hvk-Token", visit.token}});
  visit.operations_status = operations ? operations->status : 0;
  return visit;
}

}  // namespace standin
