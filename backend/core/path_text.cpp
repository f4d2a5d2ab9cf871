#include "backend/core/path_text.hpp"

namespace hvk {

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::filesystem::path text_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::filesystem::path with_name_suffix(std::filesystem::path path, std::string_view suffix) {
  path += text_path(suffix);
  return path;
}

std::string reduce_name_component(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' '))
    name.remove_suffix(1);
  // "." and ".." end in a dot, so they are gone by now.
  return std::string(name);
}

}  // namespace hvk
