/*
 * Gives file-system failures one message format and pairs it with a failure kind. The file_error()
 * functions return the exception; throwing it is left to the caller.
 */
#include "backend/download/task_errors.hpp"

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/platform/error_text.hpp"
#include "backend/platform/failure_kinds.hpp"

namespace hvk {

// Code 2 gives "[Errno 2] " followed by the platform's text for that code and path.
std::string file_error_text(const std::error_code& code, const std::filesystem::path& path) {
  return "[Errno " + std::to_string(code.value()) + "] " + platform::error_text(code, path);
}

std::string file_error_text(const std::filesystem::filesystem_error& error) {
  std::string text = file_error_text(error.code(), error.path1());
  // Two-path operations such as a rename also carry a second path.
  if (!error.path2().empty()) text += " -> '" + path_text(error.path2()) + "'";
  return text;
}

KindedError file_error(const std::error_code& code, const std::filesystem::path& path) {
  return KindedError(platform::failure_kind_of(code), file_error_text(code, path));
}

KindedError file_error(const std::filesystem::filesystem_error& error) {
  return KindedError(platform::failure_kind_of(error.code()), file_error_text(error));
}

}  // namespace hvk
