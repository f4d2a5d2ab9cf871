#pragma once

// The version a Windows program carries in its own file: the file version of its version
// resource, as Explorer shows it under "文件版本". The file is outside input: every offset in it
// is checked, and a malformed or version-less file simply has no version.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace hvk {

// Reads up to `size` bytes at `offset`; fewer (or none) past the end.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t size)>;

// "1.15" from a file version 1.15.0.0: trailing zero parts dropped, at least two kept.
std::optional<std::string> exe_file_version(const ReadAt& read);

// The same for a file on disk; nothing when it cannot be read.
std::optional<std::string> exe_file_version(const std::filesystem::path& exe);

}  // namespace hvk
