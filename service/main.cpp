// halvik-service: the account and mod-platform service that Halvik's account panel, player-data
// backup and community mods talk to.

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "service/http/routes.hpp"
#include "service/service_app.hpp"
#include "service/service_log.hpp"
#include "service/service_options.hpp"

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

  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<ServiceApp> app;
  try {
    app = std::make_unique<ServiceApp>(options);
    if (const std::string why = app->storage().search_index_problem(); !why.empty())
      log->warn("event=search_index_degraded reason={}", log_value(why));
  } catch (const std::exception& e) {
    log->critical("event=start_failed error={}", log_value(e.what()));
    return 1;
  }

  httplib::Server server;
  const int threads = options.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_keep_alive_timeout(1);
  // Answers go out in more than one write; waiting for acknowledgements between them costs 40 ms.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(std::max<std::size_t>(options.max_upload_bytes, 8 << 20) + 4096);
  install_routes(server, *app, log);

  const int port = options.port == 0
                       ? server.bind_to_any_port(options.host)
                       : (server.bind_to_port(options.host, options.port) ? options.port : -1);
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

  log->info("event=listening address={}:{} database={} data={}", options.host, port,
            app->database_kind(), log_value(options.data_dir.string()));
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
