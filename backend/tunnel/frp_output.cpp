/*
 * Turns raw client output into cleaned lines, keeps the latest MAX_LINES and logs each at a level
 * chosen by its text. Adding and copying share one mutex, so lines() returns a consistent list
 * while a reader thread is still adding.
 */
#include "backend/tunnel/frp_output.hpp"

#include "backend/core/text.hpp"

namespace hvk {

std::string clean_output_line(std::string_view raw) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < raw.size();) {
    const char32_t cp = next_code_point(raw, pos);
    append_utf8(out, cp);
    // Marks the end of the last character that is no space, so inner spaces survive: "a b  " is
    // cut to 3 bytes.
    if (!is_unicode_space(cp)) kept = out.size();
  }
  out.resize(kept);
  return out;
}

bool is_warning_line(std::string_view line) {
  return line.find("[WARN]") != std::string_view::npos ||
         line.find("[ERR]") != std::string_view::npos ||
         ascii_lower(line).find("fail") != std::string::npos;
}

void FrpOutputTail::take_line(std::string_view raw) {
  std::string line = clean_output_line(raw);
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    if (lines_.size() > MAX_LINES)
      lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(MAX_LINES));
  }
  // Logged after the lock is released, so slow logging does not hold up lines().
  if (is_warning_line(line))
    log_->warn("frpc: {}", line);
  else
    log_->debug("frpc: {}", line);
}

void FrpOutputTail::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

std::vector<std::string> FrpOutputTail::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace hvk
