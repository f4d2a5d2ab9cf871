#pragma once

// The client's output as it arrives: the most recent lines for the page, every line in the log.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "backend/core/logging.hpp"

namespace hvk {

// A raw output line as shown: UTF-8 with invalid bytes replaced, white space cut at its end.
std::string clean_output_line(std::string_view raw);

// Lines that the log records as warnings: "[WARN]" or "[ERR]" as written, or "fail" in any case.
bool is_warning_line(std::string_view line);

class FrpOutputTail {
 public:
  static constexpr std::size_t MAX_LINES = 50;

  explicit FrpOutputTail(Logger log) : log_(std::move(log)) {}

  // Keeps one raw line (its line end included or not) and logs it.
  void take_line(std::string_view raw);

  void clear();
  // Oldest first.
  std::vector<std::string> lines() const;

 private:
  Logger log_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace hvk
