#pragma once

#include <filesystem>

namespace hvk::platform {

// Gives `path` the execute bits among `bits` (0100 owner, 0010 group, 0001 other) for each class
// that may read the file; nothing else of its mode changes. Windows has no such bits: nothing.
// Throws std::filesystem::filesystem_error on failure.
void add_execute_bits(const std::filesystem::path& path, unsigned bits);

}  // namespace hvk::platform
