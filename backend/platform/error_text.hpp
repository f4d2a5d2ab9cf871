#pragma once

// The system's own words for a failure, as UTF-8, and with the path or paths it concerns as the
// user reads them in a message. On Windows the C++ library gives them in the ANSI code page, which
// the page and the log cannot read.

#include <filesystem>
#include <string>
#include <system_error>

namespace hvk::platform {

// "File exists".
std::string error_text(const std::error_code& code);
// "File exists: '/path'".
std::string error_text(const std::error_code& code, const std::filesystem::path& path);
// The same for a file-system exception; "'from' -> 'to'" when it names two paths, the words
// alone when it names none.
std::string error_text(const std::filesystem::filesystem_error& error);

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
