#pragma once

// Unpacking an archive so that no member ever lands outside the target folder.

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/download/zip_archive.hpp"

namespace hvk {

// The relative path ("a/b/c") that a member name reduces to: drive and leading separators dropped,
// empty, "." and ".." segments dropped, the characters : < > | " ? * replaced by "_", trailing
// dots removed from every segment. Both "/" and "\" separate. Empty when nothing is left.
std::string reduce_member_name(std::string_view name);

// Writes every member of `archive` below `folder` (created as needed; existing files are
// overwritten). Throws std::runtime_error with the failure's text, TaskAbandoned when `stop` is
// requested between members.
void extract_zip(const ZipArchive& archive, const std::filesystem::path& folder,
                 std::stop_token stop = {});

}  // namespace hvk
