#include "backend/download/zip_extractor.hpp"

#include <zip.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "backend/core/path_text.hpp"
#include "backend/core/text.hpp"
#include "backend/download/task_errors.hpp"

namespace hvk {
namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The rest of `name` after a drive: "X:" or a UNC "\\server\share".
std::string_view without_drive(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') return name.substr(2);
  if (name.size() >= 3 && is_separator(name[0]) && is_separator(name[1]) &&
      !is_separator(name[2])) {
    std::size_t server_end = 2;
    while (server_end < name.size() && !is_separator(name[server_end]))
      ++server_end;
    if (server_end == name.size()) return name;
    if (server_end + 1 < name.size() && is_separator(name[server_end + 1])) return name;
    std::size_t share_end = server_end + 1;
    while (share_end < name.size() && !is_separator(name[share_end]))
      ++share_end;
    return name.substr(share_end);
  }
  return name;
}

struct CloseMember {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

void write_member(const ZipArchive& archive, std::uint64_t index,
                  const std::filesystem::path& target, std::vector<char>& buffer) {
  std::unique_ptr<zip_file_t, CloseMember> source(zip_fopen_index(archive.handle(), index, 0));
  if (!source) throw std::runtime_error(archive.error_text());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(file_error_text({errno, std::generic_category()}, target));
  for (;;) {
    const zip_int64_t n = zip_fread(source.get(), buffer.data(), buffer.size());
    if (n < 0) throw std::runtime_error(zip_file_strerror(source.get()));
    if (n == 0) break;
    if (!out.write(buffer.data(), static_cast<std::streamsize>(n)))
      throw std::runtime_error(file_error_text({errno, std::generic_category()}, target));
  }
  out.close();
  if (!out) throw std::runtime_error(file_error_text({errno, std::generic_category()}, target));
}

}  // namespace

std::string reduce_member_name(std::string_view name) {
  name = without_drive(name);
  std::string reduced;
  std::size_t pos = 0;
  while (pos <= name.size()) {
    std::size_t end = pos;
    while (end < name.size() && !is_separator(name[end]))
      ++end;
    const std::string_view part = name.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == "." || part == "..") continue;
    std::string segment(part);
    for (char& c : segment)
      if (std::string_view(":<>|\"?*").find(c) != std::string_view::npos) c = '_';
    while (!segment.empty() && segment.back() == '.')
      segment.pop_back();
    if (segment.empty()) continue;
    if (!reduced.empty()) reduced += '/';
    reduced += segment;
  }
  return reduced;
}

void extract_zip(const ZipArchive& archive, const std::filesystem::path& folder,
                 std::stop_token stop) {
  std::vector<char> buffer(1 << 20);
  const std::uint64_t count = archive.entry_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    if (stop.stop_requested()) throw TaskAbandoned{};
    const std::string name = archive.name(i);
    // Archives made by some Windows tools end folder names with a backslash.
    const bool is_folder = !name.empty() && is_separator(name.back());
    const std::string reduced = reduce_member_name(name);
    if (reduced.empty()) {
      if (is_folder) continue;
      throw std::runtime_error("压缩包成员名无效：" + name);
    }
    const std::filesystem::path target = folder / text_path(reduced);
    try {
      if (is_folder) {
        std::filesystem::create_directories(target);
        continue;
      }
      std::filesystem::create_directories(target.parent_path());
    } catch (const std::filesystem::filesystem_error& e) {
      throw std::runtime_error(file_error_text(e));
    }
    write_member(archive, i, target, buffer);
  }
}

}  // namespace hvk
