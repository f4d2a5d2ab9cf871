#pragma once

// What every fuzz target shares: a broken invariant stops the run with a readable line (libFuzzer
// then keeps the input), and targets that touch the disk work in one private temporary folder that
// also stands in for the user's home.

#include <stdlib.h>  // mkdtemp, setenv

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "backend/core/json.hpp"

namespace hvk::fuzz {

inline std::string_view bytes_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The printed detail is cut so that a huge input does not drown the report.
[[noreturn]] inline void fail(std::string_view invariant, std::string_view detail = {}) {
  constexpr std::size_t SHOWN = 300;
  std::fprintf(stderr, "\nbroken invariant: %.*s\n  detail: %.*s%s\n",
               static_cast<int>(invariant.size()), invariant.data(),
               static_cast<int>(std::min(detail.size(), SHOWN)), detail.data(),
               detail.size() > SHOWN ? " [...]" : "");
  std::abort();
}

inline void require(bool holds, std::string_view invariant, std::string_view detail = {}) {
  if (!holds) fail(invariant, detail);
}

// Nesting depth of a value (a scalar is 0, [] is 1), without recursion.
inline std::size_t json_depth(const json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& item : *value)
      pending.emplace_back(&item, depth + 1);
  }
  return deepest;
}

// One temporary folder per process, removed at exit. HOME and the XDG folders point into it, so
// nothing a target runs can reach the real home. (It is not the working folder: libFuzzer reads
// the corpus by relative paths.)
class Sandbox {
 public:
  static const Sandbox& get() {
    static const Sandbox sandbox;
    return sandbox;
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }

  // A fresh, empty folder below the root (what was there before is removed).
  std::filesystem::path fresh(std::string_view name) const {
    const auto folder = root_ / name;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    return folder;
  }

  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

 private:
  Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvik-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) fail("a private temporary folder can be made", pattern);
    root_ = pattern;
    std::filesystem::create_directories(home());
    setenv("HOME", home().c_str(), 1);
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      setenv(variable, (home() / ".xdg").c_str(), 1);
  }

  std::filesystem::path root_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("a sandbox file can be written", path.string());
}

// Lexically normal, and no component is "..".
inline bool plainly_below(const std::filesystem::path& path, const std::filesystem::path& root) {
  const auto normal = path.lexically_normal();
  for (const auto& part : normal)
    if (part == "..") return false;
  const auto relative = normal.lexically_relative(root.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace hvk::fuzz
