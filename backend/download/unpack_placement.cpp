#include "backend/download/unpack_placement.hpp"

#include <cstdio>
#include <random>
#include <stdexcept>

#include "backend/core/path_text.hpp"
#include "backend/download/task_errors.hpp"
#include "backend/platform/files.hpp"
#include "backend/platform/no_follow.hpp"

namespace hvk {
namespace {

std::string quoted(const std::filesystem::path& path) {
  return "「" + path_text(path) + "」";
}

[[noreturn]] void refuse_link(const std::filesystem::path& path) {
  throw std::runtime_error(quoted(path) + "是一个链接，不会写到它指向的地方；请移走这个链接后重试");
}

std::string random_token() {
  std::random_device source;
  const unsigned long long bits =
      (static_cast<unsigned long long>(source()) << 32) ^ static_cast<unsigned long long>(source());
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", bits);
  return text;
}

platform::EntryType type_of(const std::filesystem::path& path) {
  try {
    return platform::entry_type(path);
  } catch (const std::filesystem::filesystem_error& e) {
    throw file_error(e);
  }
}

// Whether a regular file is at `path`; a link, a folder or anything else there is refused.
bool file_in_place(const std::filesystem::path& path) {
  switch (type_of(path)) {
    case platform::EntryType::MISSING:
      return false;
    case platform::EntryType::FILE:
      return true;
    case platform::EntryType::LINK:
      refuse_link(path);
    case platform::EntryType::FOLDER:
    case platform::EntryType::OTHER:
      break;
  }
  throw std::runtime_error(quoted(path) + "不是普通文件，无法替换；请移走它后重试");
}

}  // namespace

UnpackPlacement::UnpackPlacement(std::filesystem::path root,
                                 std::vector<std::filesystem::path> files)
    : root_(std::move(root)),
      files_(std::move(files)),
      token_(random_token()),
      staged_(files_.size(), 0) {}

std::filesystem::path UnpackPlacement::target(std::size_t file) const {
  return root_ / files_[file];
}

std::filesystem::path UnpackPlacement::staged(std::size_t file) const {
  // Short, so that a long member name still leaves room for it.
  return target(file).parent_path() / text_path(".hvk-" + token_ + "-" + std::to_string(file));
}

std::filesystem::path UnpackPlacement::aside(std::size_t file) const {
  return with_name_suffix(staged(file), ".old");
}

void UnpackPlacement::prepare(const std::vector<std::filesystem::path>& folders) {
  try {
    // The root is the caller's own folder: a link there is where the caller wants the files.
    std::filesystem::create_directories(root_);
  } catch (const std::filesystem::filesystem_error& e) {
    throw file_error(e);
  }
  for (const std::filesystem::path& folder : folders)
    make_folder(folder, true);
  for (const std::filesystem::path& file : files_) {
    make_folder(file.parent_path(), false);
    file_in_place(root_ / file);
  }
}

void UnpackPlacement::make_folder(const std::filesystem::path& relative, bool may_be_link) {
  std::filesystem::path path = root_;
  auto left = std::distance(relative.begin(), relative.end());
  for (const std::filesystem::path& name : relative) {
    path /= name;
    --left;
    if (known_folders_.contains(path)) continue;
    switch (type_of(path)) {
      case platform::EntryType::FOLDER:
        break;
      case platform::EntryType::MISSING:
        try {
          std::filesystem::create_directory(path);
        } catch (const std::filesystem::filesystem_error& e) {
          throw file_error(e);
        }
        made_folders_.push_back(path);
        break;
      case platform::EntryType::LINK:
        // Not known as a folder: a file to go below it is still refused.
        if (left == 0 && may_be_link) continue;
        refuse_link(path);
      case platform::EntryType::FILE:
      case platform::EntryType::OTHER:
        throw std::runtime_error(quoted(path) + "不是文件夹；请移走它后重试");
    }
    known_folders_.insert(path);
  }
}

std::filesystem::path UnpackPlacement::stage(std::size_t file) {
  staged_[file] = 1;
  return staged(file);
}

void UnpackPlacement::commit() {
  std::vector<unsigned char> set_aside(files_.size(), 0);
  std::size_t moved = 0;
  try {
    for (; moved < files_.size(); ++moved) {
      const std::filesystem::path path = target(moved);
      if (file_in_place(path)) {
        // The aside name is this unpack's own: nothing there is replaced.
        platform::replace_file(path, aside(moved));
        set_aside[moved] = 1;
      }
      platform::replace_file(staged(moved), path);
    }
  } catch (const std::filesystem::filesystem_error& e) {
    undo_commit(moved, set_aside);
    throw file_error(e);
  } catch (...) {
    undo_commit(moved, set_aside);
    throw;
  }
  std::error_code ignored;
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (set_aside[i]) std::filesystem::remove(aside(i), ignored);
}

void UnpackPlacement::undo_commit(std::size_t moved,
                                  const std::vector<unsigned char>& set_aside) noexcept {
  const auto put_back = [&](std::size_t file) {
    if (!set_aside[file]) return;
    // Never over something else: a file that cannot go back keeps its name aside.
    platform::move_without_replacing(aside(file), target(file));
  };
  // The file that failed may have been set aside already.
  if (moved < files_.size()) put_back(moved);
  // Backwards, so that where two targets are one file (names that differ only in case on a
  // system that ignores it), the earlier one comes back before it is removed in turn.
  std::error_code ignored;
  for (std::size_t i = moved; i-- > 0;) {
    std::filesystem::remove(target(i), ignored);
    put_back(i);
  }
}

void UnpackPlacement::take_back() noexcept {
  std::error_code ignored;
  for (std::size_t i = 0; i < files_.size(); ++i)
    if (staged_[i]) std::filesystem::remove(staged(i), ignored);
  // Parents were made before their children, so children go first; a folder that holds something
  // else stays.
  for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it)
    std::filesystem::remove(*it, ignored);
}

}  // namespace hvk
