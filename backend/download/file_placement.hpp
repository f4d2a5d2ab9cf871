#pragma once

// Putting a finished download where it belongs.

#include <filesystem>

#include "backend/download/download_task.hpp"

namespace hvk {

// Moves `dest` to `target` in one rename that replaces a file already there. Throws
// std::runtime_error "文件保存失败：{e}".
void move_into_place(const std::filesystem::path& dest, const std::filesystem::path& target);

// Keeps a finished file that is not an archive in `folder` unchanged, under the link's file name or
// else the name of `dest` without its last extension. Throws std::runtime_error
// "非 zip 文件保存失败：{e}".
void store_non_zip(const DownloadTask& task, const std::filesystem::path& folder);

}  // namespace hvk
