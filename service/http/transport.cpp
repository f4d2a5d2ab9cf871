#include "service/http/transport.hpp"

#include <memory>

#include "service/http/body_gate.hpp"
#include "service/http/client_address.hpp"
#include "service/http/json_answer.hpp"

namespace hvk::service {
namespace {

// True when `req` was refused into `res`. The connection ends with the answer, since the body
// that was not read would otherwise be taken for the next request.
bool refused_early(const BodyGate& gate, const httplib::Request& req, httplib::Response& res) {
  const auto refusal = gate.check(req);
  if (!refusal) return false;
  refuse(res, refusal->status, refusal->message);
  res.set_header("Connection", "close");
  return true;
}

}  // namespace

void install_transport_rules(HardenedServer& server, ServiceApp& app, const Logger& log) {
  auto addresses = std::make_shared<const ClientAddress>(app.options().trusted_proxies, log);
  server.add_request_setup([addresses](httplib::Request& req) {
    req.remote_addr = addresses->of(req);
    req.headers.erase("Accept-Encoding");
  });
  auto gate = std::make_shared<const BodyGate>(app, log);
  server.set_pre_routing_handler([gate](const httplib::Request& req, httplib::Response& res) {
    return refused_early(*gate, req, res) ? httplib::Server::HandlerResponse::Handled
                                          : httplib::Server::HandlerResponse::Unhandled;
  });
  // Without this the library sends "100 Continue" before the gate has looked at the request.
  server.set_expect_100_continue_handler(
      [gate](const httplib::Request& req, httplib::Response& res) {
        return refused_early(*gate, req, res) ? res.status : 100;
      });
}

}  // namespace hvk::service
