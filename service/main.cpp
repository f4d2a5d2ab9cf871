// halvik-service: the account and mod-platform service that Halvik's account panel, player-data
// backup and community mods talk to.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "http/hardened_server.hpp"
#include "service/http/body_gate.hpp"
#include "service/http/routes.hpp"
#include "service/http/transport.hpp"
#include "service/service_app.hpp"
#include "service/service_log.hpp"
#include "service/service_options.hpp"
#include "service/store/private_files.hpp"

using namespace hvk::service;

namespace {

// SIGTERM and SIGINT are taken by one thread that stops the server, so requests in flight finish.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedOptions parsed = parse_options({argv + 1, argv + argc});
  if (!parsed.options) {
    (parsed.error ? std::cerr : std::cout) << parsed.text;
    return parsed.error ? 2 : 0;
  }
  const ServiceOptions& options = *parsed.options;
  const Logger log = make_service_logger();
  // Everything the service creates is its user's alone (the database, its journal, mod files).
  ::umask(077);

  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<ServiceApp> app;
  try {
    make_private(options.data_dir);
    app = std::make_unique<ServiceApp>(options);
    if (const std::string why = app->storage().search_index_problem(); !why.empty())
      log->warn("event=search_index_degraded reason={}", log_value(why));
  } catch (const std::exception& e) {
    log->critical("event=start_failed error={}", log_value(e.what()));
    return 1;
  }

  hvk::ServerLimits limits;
  limits.workers.max_threads = static_cast<std::size_t>(options.threads);
  hvk::HardenedServer server(limits);
  // The body gate holds every route to its own size before reading; this is only a backstop.
  server.set_payload_max_length(
      std::max<std::size_t>(options.max_upload_bytes, PROFILE_BODY_BYTES));
  install_transport_rules(server, *app, log);
  install_routes(server, *app, log);

  const int port = server.bind(options.host, options.port);
  if (port <= 0) {
    log->critical("event=start_failed error={}", log_value("cannot listen on " + options.host +
                                                           ":" + std::to_string(options.port)));
    return 1;
  }

  std::atomic<bool> listener_done{false};
  std::thread stopper([&server, &log, &listener_done, signals] {
    int received = 0;
    sigwait(&signals, &received);
    log->info("event=stopping signal={}", received);
    // stop() is ignored until the listener runs, and a signal can come before it does.
    while (!server.is_running() && !listener_done)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
  });

  std::string proxies;
  for (const std::string& proxy : options.trusted_proxies)
    proxies += (proxies.empty() ? "" : ",") + proxy;
  log->info("event=listening address={} database={} data={} trusted_proxies={}",
            log_value(options.host + ":" + std::to_string(port)), app->database_kind(),
            log_value(options.data_dir.string()), log_value(proxies));
  // Tests and scripts learn the port from this first line.
  std::printf("listening on http://%s:%d\n", options.host.c_str(), port);
  std::fflush(stdout);

  const bool clean = server.listen_after_bind();
  listener_done = true;
  if (!clean) {
    // The listener failed on its own: wake the signal thread so it can end.
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  stopper.join();
  log->info("event=stopped");
  return clean ? 0 : 1;
}
