// halvik-devserver: the program's bridge and page transport without a window. Open the printed
// address with "#token=<token>" appended in any browser to work on the page; end-to-end tests
// drive it over HTTP.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/bridge/bridge.hpp"
#include "backend/core/path_text.hpp"
#include "backend/platform/secret_cipher.hpp"
#include "backend/settings/config.hpp"
#include "backend/settings/log_setup.hpp"
#include "host/entry/frontend_location.hpp"
#include "host/event_stream_window.hpp"
#include "host/loopback_host.hpp"

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "backend/platform/win32/wide_text.hpp"
#else
#include <pthread.h>
#endif

namespace {

constexpr std::string_view USAGE =
    "usage: halvik-devserver [--app-dir DIR] [--home DIR] [--frontend DIR] [--port N]\n"
    "                        [--token T] [--rtsbox-url URL]\n"
    "  --app-dir DIR     where config.json, logs/ and data/ live (default: the source tree)\n"
    "  --home DIR        the user's home folder as the program sees it (default: $HOME)\n"
    "  --frontend DIR    the page folder holding index.html (default: frontend/dist)\n"
    "  --port N          port on 127.0.0.1, 0 for a free one (default: 0)\n"
    "  --token T         the page token (default: random, not shown)\n"
    "  --rtsbox-url URL  the resource site's search API\n";

struct Options {
  std::optional<std::filesystem::path> app_dir;
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> frontend;
  int port = 0;
  std::optional<std::string> token;
  std::string rtsbox_url;
};

// Accepts plain decimal digits from 0 to 65535; signs, spaces and empty text give nullopt. The
// five-digit cap keeps std::stoi within int, so "99999" converts and is then refused by the range
// check, while "00080" gives 80.
std::optional<int> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int port = std::stoi(text);
  if (port > 65535) return std::nullopt;
  return port;
}

// The arguments as UTF-8, without the program's name. Windows hands main() its arguments in the
// ANSI code page, which cannot hold every folder name: they are read from the wide command line.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> result;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return result;
  // Starts at 1 to skip the program's name, as the other branch does.
  for (int i = 1; i < count; ++i)
    result.push_back(hvk::platform::win32::narrow(wide[i]));
  // CommandLineToArgvW returns the array and its strings as one block, so a single LocalFree
  // releases them all.
  LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i)
    result.emplace_back(argv[i]);
#endif
  return result;
}

// Reads the arguments as flag and value pairs; nullopt makes main print the usage text. No
// arguments at all is valid and keeps the defaults. A repeated flag takes its last value.
std::optional<Options> parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    // Every flag needs a value, so a flag in last place is refused: "--port 80 --token" fails at
    // "--token".
    if (flag == "--help" || flag == "-h" || i + 1 >= args.size()) return std::nullopt;
    // Moves past the value, whatever it looks like: "--home --port" takes "--port" as the folder.
    const std::string& value = args[++i];
    if (flag == "--app-dir") {
      options.app_dir = hvk::text_path(value);
    } else if (flag == "--home") {
      options.home = hvk::text_path(value);
    } else if (flag == "--frontend") {
      options.frontend = hvk::text_path(value);
    } else if (flag == "--port") {
      const auto port = parse_port(value);
      if (!port) return std::nullopt;
      options.port = *port;
    } else if (flag == "--token") {
      // An empty token is refused rather than treated as if the flag were absent.
      if (value.empty()) return std::nullopt;
      options.token = value;
    } else if (flag == "--rtsbox-url") {
      options.rtsbox_url = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

#ifdef _WIN32
std::atomic<bool> g_stop{false};

// The handlers only set an atomic flag, since little else may be done inside a signal handler; the
// loop notices it within about 100 ms.
void wait_for_stop_signal() {
  std::signal(SIGINT, [](int) { g_stop = true; });
  std::signal(SIGTERM, [](int) { g_stop = true; });
  while (!g_stop)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
#else
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// sigwait takes a pending signal without running a handler. The set has to be blocked beforehand,
// as main does, or the signal's default action would end the process before the shutdown steps.
void wait_for_stop_signal() {
  const sigset_t set = stop_signals();
  int received = 0;
  sigwait(&set, &received);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(arguments(argc, argv));
  if (!options) {
    std::cerr << USAGE;
    // Exit code 2 marks bad arguments or a request for help, 1 a failure while starting or
    // running, and 0 a stop by signal.
    return 2;
  }
#ifndef _WIN32
  // Every thread started from here on leaves the stop signals to sigwait.
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif

  try {
    hvk::AppPaths paths = hvk::AppPaths::detect();
    // The overrides come before anything reads paths, so the page lookup, the log, the config and
    // the bridge all see the same folders. Relative folders are resolved against the current
    // directory.
    if (options->app_dir) paths.app_dir = std::filesystem::absolute(*options->app_dir);
    if (options->home) paths.home = std::filesystem::absolute(*options->home);
    std::string page = hvk::resolve_frontend_url(paths);
    // An explicit page folder replaces the location found from paths.
    if (options->frontend) {
      page = hvk::path_text(std::filesystem::absolute(*options->frontend) / "index.html");
    }

    hvk::init_logging(paths);
    auto config = std::make_shared<hvk::Config>(
        paths.config_file(), hvk::platform::make_user_cipher(paths.home), paths.home);
    hvk::BridgeOptions bridge_options;
    bridge_options.paths = paths;
    // Left untouched when the flag is absent or empty, so the default in BridgeOptions applies.
    if (!options->rtsbox_url.empty()) bridge_options.rtsbox_url = options->rtsbox_url;
    hvk::Bridge bridge(config, std::move(bridge_options));

    hvk::LoopbackHostOptions host_options;
    host_options.page_location = page;
    host_options.port = options->port;
    host_options.token = options->token;
    // Declared after the bridge whose operations it is given, so it is destroyed before the
    // bridge.
    hvk::LoopbackHost host(bridge.operations(), std::move(host_options));
    host.start();
    bridge.attach_window(std::make_shared<hvk::EventStreamWindow>(host.events()));

    // Printed after start(), when a port requested as 0 has been settled. std::endl flushes, so a
    // program reading through a pipe gets the line at once.
    std::cout << "listening on " << host.base_url() << std::endl;
    wait_for_stop_signal();

    // Detached before the host stops, so the bridge no longer holds the window built on the host's
    // events.
    bridge.attach_window(nullptr);
    host.stop();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "halvik-devserver: " << e.what() << std::endl;
    return 1;
  }
}
