/*
 * Adds the quoted paths to the system's words, which come from the overload taking a code alone.
 */
#include "backend/platform/error_text.hpp"

#include "backend/core/path_text.hpp"

namespace hvk::platform {

std::string error_text(const std::error_code& code, const std::filesystem::path& path) {
  return error_text(code) + ": '" + path_text(path) + "'";
}

std::string error_text(const std::filesystem::filesystem_error& error) {
  std::string text = error_text(error.code());
  // Without a first path the second is not looked at.
  if (error.path1().empty()) return text;
  text += ": '" + path_text(error.path1()) + "'";
  if (!error.path2().empty()) text += " -> '" + path_text(error.path2()) + "'";
  return text;
}

}  // namespace hvk::platform
