#pragma once

// The service's rules for a request between its head and its handler. Its client address
// (ClientAddress) replaces remote_addr for every later step and the log. Answers go uncompressed:
// the library would compress text answers with Brotli at its slowest quality (milliseconds for
// even a tiny answer); a reverse proxy in front compresses if wanted. The body gate (BodyGate)
// answers a refused request, one waiting for "100 Continue" too, before a byte of its body is
// read, and ends its connection.

#include "http/hardened_server.hpp"
#include "service/service_app.hpp"
#include "service/service_log.hpp"

namespace hvk::service {

void install_transport_rules(HardenedServer& server, ServiceApp& app, const Logger& log);

}  // namespace hvk::service
