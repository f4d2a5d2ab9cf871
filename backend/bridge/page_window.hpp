#pragma once

// What the bridge needs of the window that shows the page. The host implements it for each back
// end; tests use a recording fake.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hvk {

// What a window does when asked: the requests every window answers, from the page's fake to each
// native back end.
class WindowRequests {
 public:
  virtual ~WindowRequests() = default;

  // Runs one line of script in the page. Never blocks the caller, never throws; failures vanish.
  virtual void run_script(const std::string& line) noexcept = 0;

  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void restore() = 0;
  // Closes the window without asking the closing handler, so a page that has already asked the
  // user can always close.
  virtual void destroy() = 0;

  // Single-selection open dialog. Each filter reads like "图片文件 (*.png;*.jpg)". Empty when
  // cancelled; throws when no dialog can be shown.
  virtual std::vector<std::string> open_file_dialog(const std::vector<std::string>& filters) = 0;
  // Folder chooser that opens in `start` when that folder exists. Nothing when cancelled; throws
  // when no dialog can be shown.
  virtual std::optional<std::string> open_folder_dialog(const std::string& start) = 0;

  // The native window handle once the window exists.
  virtual std::optional<std::uintptr_t> native_handle() const { return std::nullopt; }
};

// The window as the bridge holds it: the requests, and the events it tells.
class PageWindow : public WindowRequests {
 public:
  // Whether this window can show an open dialog at all; without one, operations that need it
  // answer as they do without a window, and it has no folder chooser either.
  virtual bool has_file_dialog() const { return true; }

  // Event handlers; each may be called on any thread. A closing handler returning false keeps the
  // window open.
  virtual void on_maximized(std::function<void()> handler) = 0;
  virtual void on_restored(std::function<void()> handler) = 0;
  virtual void on_closing(std::function<bool()> handler) = 0;
};

// The window as it is now: null before the entry point hands it over.
using WindowSource = std::function<std::shared_ptr<PageWindow>()>;

}  // namespace hvk
