#pragma once

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "backend/core/logging.hpp"

namespace hvk::test {

// Collects every record written while it lives, formatted like the log file. Records may arrive
// from other threads while the test reads.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { attach_sink(sink_); }
  ~LogCapture() { detach_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return sink_->text(); }
  bool contains(const std::string& fragment) const {
    return text().find(fragment) != std::string::npos;
  }

 private:
  // Reads and writes under the sink's own lock.
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::string text() {
      std::lock_guard lock(mutex_);
      return text_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t formatted;
      formatter_->format(msg, formatted);
      std::string_view record(formatted.data(), formatted.size());
      // Windows ends records with CR LF; tests read them as lines ending in LF.
      if (record.ends_with("\r\n")) {
        record.remove_suffix(2);
        text_.append(record).push_back('\n');
      } else {
        text_.append(record);
      }
    }
    void flush_() override {}

   private:
    std::string text_;
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace hvk::test
