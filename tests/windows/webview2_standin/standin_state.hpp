#pragma once

// What the stand-in WebView2 runtime shares between its parts: the test's options, the record of
// what the program asked of it, and a way onto the GUI thread that created the environment.

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace standin {

using json = nlohmann::json;

// Read once from options.json in the control folder.
struct Options {
  // "normal", "fail-once" (the first environment fails) or "never" (no environment ever comes).
  std::string environment = "normal";
  // "normal" or "fail-once" (the first navigation fails).
  std::string navigation = "normal";
  // A program started as the runtime's browser process, when set.
  std::wstring browser_process;
};

// The folder named by HALVIK_WEBVIEW2_STANDIN: options in, port and log out.
std::filesystem::path control_folder();
const Options& options();

// Everything the program asked of the runtime, for the test to read.
class Recorder {
 public:
  // One interface slot; noted as re-entrant when it comes while an event handler of the program
  // is still running.
  void call(const std::string& slot);
  // A slot or interface the stand-in does not expect the program to use.
  void unexpected(const std::string& what);
  void set(const std::string& key, json value);
  void append(const std::string& key, json value);
  void increment(const std::string& key);
  json snapshot() const;

  // Event handlers of the program on the stack, on the GUI thread.
  std::atomic<int> handler_depth{0};

 private:
  mutable std::mutex mutex_;
  json record_ = {{"calls", json::array()},       {"reentrant", json::array()},
                  {"unexpected", json::array()},  {"scripts", json::array()},
                  {"navigations", json::array()}, {"pages", json::array()}};
};
Recorder& recorder();

// Marks an event handler of the program as running for as long as it lives.
class InHandler {
 public:
  explicit InHandler(const char* event);
  ~InHandler();
  InHandler(const InHandler&) = delete;
  InHandler& operator=(const InHandler&) = delete;

 private:
  const char* event_;
};

// Runs work on the thread that created the environment, from its message loop, as the runtime
// raises its events. start_gui_relay must have run on that thread.
void start_gui_relay();
void on_gui_thread(std::function<void()> work);
// Runs work there and waits for its answer; an error answer when the thread does not get to it
// within `limit_ms` (a GUI thread that stopped answering).
json ask_gui_thread(std::function<json()> work, DWORD limit_ms = 10000);

std::string utf8(const std::wstring& wide);
std::wstring wide(const std::string& text);
// Text the caller frees with CoTaskMemFree, as the runtime hands out strings.
LPWSTR co_text(const std::wstring& text);

}  // namespace standin
