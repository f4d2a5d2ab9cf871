#include "standin_state.hpp"

#include <objbase.h>

#include <deque>
#include <fstream>
#include <future>
#include <memory>

namespace standin {
namespace {

constexpr UINT RUN_WORK = WM_APP + 7;

std::mutex g_queue_mutex;
std::deque<std::function<void()>> g_queue;
HWND g_relay = nullptr;

LRESULT CALLBACK relay_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != RUN_WORK) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Drains the whole queue, so one message may run several items and a later message may find
  // nothing left. The lock is released before work() runs, which lets the work queue more without
  // deadlocking.
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(g_queue_mutex);
      if (g_queue.empty()) break;
      work = std::move(g_queue.front());
      g_queue.pop_front();
    }
    work();
  }
  return 0;
}

Options load_options() {
  Options loaded;
  std::ifstream in(control_folder() / "options.json");
  if (!in) return loaded;
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object, so
  // the defaults stand.
  const json given = json::parse(in, nullptr, false);
  if (!given.is_object()) return loaded;
  loaded.environment = given.value("environment", loaded.environment);
  loaded.navigation = given.value("navigation", loaded.navigation);
  loaded.browser_process = wide(given.value("browser_process", std::string()));
  return loaded;
}

}  // namespace

std::filesystem::path control_folder() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length =
      GetEnvironmentVariableW(L"HALVIK_WEBVIEW2_STANDIN", buffer, std::size(buffer));
  // Zero means unset or empty; a length at or above the buffer size means the value did not fit.
  // Both fall back to the current directory.
  if (length == 0 || length >= std::size(buffer)) return std::filesystem::path(L".");
  return std::filesystem::path(std::wstring(buffer, length));
}

const Options& options() {
  static const Options loaded = load_options();
  return loaded;
}

void Recorder::call(const std::string& slot) {
  std::lock_guard lock(mutex_);
  record_["calls"].push_back(slot);
  if (handler_depth.load() > 0) record_["reentrant"].push_back(slot);
}

void Recorder::unexpected(const std::string& what) {
  std::lock_guard lock(mutex_);
  record_["unexpected"].push_back(what);
}

void Recorder::set(const std::string& key, json value) {
  std::lock_guard lock(mutex_);
  record_[key] = std::move(value);
}

void Recorder::append(const std::string& key, json value) {
  std::lock_guard lock(mutex_);
  record_[key].push_back(std::move(value));
}

void Recorder::increment(const std::string& key) {
  std::lock_guard lock(mutex_);
  // A missing key counts as 0, so the first call stores 1 and the second 2.
  record_[key] = record_.value(key, 0) + 1;
}

json Recorder::snapshot() const {
  std::lock_guard lock(mutex_);
  json copy = record_;
  copy["handler_depth"] = handler_depth.load();
  return copy;
}

Recorder& recorder() {
  static Recorder shared;
  return shared;
}

InHandler::InHandler(const char* event) : event_(event) {
  // A depth counter rather than a flag, so nested handlers still count as running until the
  // outermost one leaves.
  ++recorder().handler_depth;
  recorder().append("handlers", std::string("enter ") + event_);
}

InHandler::~InHandler() {
  --recorder().handler_depth;
  recorder().append("handlers", std::string("leave ") + event_);
}

void start_gui_relay() {
  if (g_relay != nullptr) return;
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = relay_proc;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"HalvikStandinRelay";
  RegisterClassExW(&type);
  g_relay = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            type.hInstance, nullptr);
}

void on_gui_thread(std::function<void()> work) {
  {
    std::lock_guard lock(g_queue_mutex);
    // Queued before the message is posted, so the relay finds the work when it wakes.
    g_queue.push_back(std::move(work));
  }
  PostMessageW(g_relay, RUN_WORK, 0, 0);
}

json ask_gui_thread(std::function<json()> work, DWORD limit_ms) {
  // Shared because std::function needs a copyable callable, and because the work may still run
  // after the caller has timed out. For that reason, work must not refer to the caller's locals.
  auto answer = std::make_shared<std::promise<json>>();
  auto future = answer->get_future();
  on_gui_thread([answer, work = std::move(work)] {
    try {
      answer->set_value(work());
    } catch (const std::exception& e) {
      answer->set_value(json{{"error", e.what()}});
    }
  });
  // Calling this on the GUI thread itself would block the loop that runs the work, until the limit
  // passes.
  if (future.wait_for(std::chrono::milliseconds(limit_ms)) != std::future_status::ready)
    return json{{"error", "the GUI thread did not answer"}};
  return future.get();
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call only measures. The explicit size leaves the terminator out of the count: L"é"
  // gives 2 bytes.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

LPWSTR co_text(const std::wstring& text) {
  // One extra element for the terminator: L"abc" takes 4 elements, 8 bytes. Null when allocation
  // fails.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

}  // namespace standin
