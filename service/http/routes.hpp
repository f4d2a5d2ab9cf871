#pragma once

// The service's HTTP interface: every answer is a JSON object, a refusal {"ok": false, "error"}
// with a fitting status, except the download, which answers the file's bytes (with ranges).

#include "http/hardened_server.hpp"
#include "service/service_app.hpp"
#include "service/service_log.hpp"

namespace hvk::service {

void install_routes(HardenedServer& server, ServiceApp& app, const Logger& log);

}  // namespace hvk::service
