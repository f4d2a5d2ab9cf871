#pragma once

// File operations whose guarantees differ per OS.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hvk::platform {

// The whole content of `path`. Throws std::filesystem::filesystem_error, with the system's error,
// when it cannot be opened or read.
std::string read_file_bytes(const std::filesystem::path& path);

// Writes `bytes` to `path` (created or truncated) and forces them to disk before returning.
// Throws std::filesystem::filesystem_error on failure.
void write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to` in one step. Throws std::filesystem::filesystem_error on failure.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to `to` unless `to` already exists; never replaces, also on file systems without
// hard links. False when it did not move.
bool move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a broken file out of the way of its replacement, to `bak` or, when that is taken, to the
// first free `bak`.1 to `bak`.99, so that neither it nor an earlier one is lost. The place it
// went to; nothing when it could not move.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                const std::filesystem::path& bak);

// Writes a file so that a reader never sees it half-written: `temp`, synced, then renamed over
// `path`. Throws std::filesystem::filesystem_error on failure; `path` is then untouched and a
// temporary file it began is removed.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           const std::filesystem::path& temp);

}  // namespace hvk::platform
