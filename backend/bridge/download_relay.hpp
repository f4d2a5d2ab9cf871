#pragma once

// Turns the download manager's reports into page events, having the resource downloads keep what a
// finished mod or map changes first.

#include <cstdint>
#include <string>

#include "backend/download/download_manager.hpp"

namespace hvk {

class Bridge;

class DownloadRelay {
 public:
  explicit DownloadRelay(Bridge& bridge) : bridge_(bridge) {}

  // The manager's progress callback: "rw:download:progress" with the task's current speed.
  void dispatch_progress(const std::string& task_id, std::int64_t downloaded,
                         std::int64_t total) const noexcept;
  // The manager's status callback: the bookkeeping of a completed resource, then
  // "rw:installed:changed", a toast or "rw:blocked", and "rw:download:status", in that order.
  void dispatch_status(const StatusReport& report) const noexcept;
  // "rw:toast"; kind "success" or "error".
  void toast(const std::string& message, const std::string& kind = "success") const noexcept;
  // "rw:blocked": a refusal the page shows as a dialog.
  void dispatch_blocked(const std::string& message) const noexcept;

 private:
  Bridge& bridge_;
};

}  // namespace hvk
