#pragma once

// The system's own words for a failure, as UTF-8. On Windows the C++ library gives them in the
// ANSI code page, which the page and the log cannot read.

#include <string>
#include <system_error>

namespace hvk::platform {

std::string error_text(const std::error_code& code);

// A std::system_error whose what() is "<context>: <error_text(code)>".
class SystemError : public std::system_error {
 public:
  SystemError(std::error_code code, const std::string& context)
      : std::system_error(code, context), text_(context + ": " + error_text(code)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

}  // namespace hvk::platform
