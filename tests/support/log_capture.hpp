#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "backend/core/logging.hpp"

namespace hvk::test {

// Collects every record written while it lives, formatted like the log file.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
    attach_sink(sink_);
  }
  ~LogCapture() { detach_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const {
    std::lock_guard lock(mutex_);
    sink_->flush();
    return stream_.str();
  }
  bool contains(const std::string& fragment) const {
    return text().find(fragment) != std::string::npos;
  }

 private:
  mutable std::mutex mutex_;
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace hvk::test
