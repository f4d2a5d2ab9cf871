#pragma once

// Where an unpack puts its files. Each member is written beside its target under a name of its
// own and moved over the target only once every member is whole, so an unpack that fails or is
// abandoned leaves each file that was there before as it was. A replaced file is kept aside until
// all targets are in place. Below the unpack's folder no link is followed: a link where a folder or
// a file of the archive goes fails the unpack before anything is written.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace hvk {

class UnpackPlacement {
 public:
  // `files`: the targets below `root`, one per member, no two alike.
  UnpackPlacement(std::filesystem::path root, std::vector<std::filesystem::path> files);
  UnpackPlacement(const UnpackPlacement&) = delete;
  UnpackPlacement& operator=(const UnpackPlacement&) = delete;

  // Makes the root, `folders` (below it) and the folders that hold the files, and checks that
  // every target is a plain file or missing. An existing link named by `folders` itself is left as
  // it is: nothing is written into it. Throws std::runtime_error with the user's message.
  void prepare(const std::vector<std::filesystem::path>& folders);

  // The path where file `file` is written, made new by the writer; from now on take_back()
  // removes it. Each file is asked for by one thread only.
  std::filesystem::path stage(std::size_t file);

  // Moves every staged file over its target. Throws std::runtime_error after putting back what
  // it had moved.
  void commit();

  // Removes the staged files and the folders that prepare() made (those left empty).
  void take_back() noexcept;

 private:
  void make_folder(const std::filesystem::path& relative, bool may_be_link);
  std::filesystem::path target(std::size_t file) const;
  std::filesystem::path staged(std::size_t file) const;
  std::filesystem::path aside(std::size_t file) const;
  // Puts back the first `moved` files of a commit; `aside[i]` says whether file i replaced one.
  void undo_commit(std::size_t moved, const std::vector<unsigned char>& aside) noexcept;

  std::filesystem::path root_;
  std::vector<std::filesystem::path> files_;
  // Names of this unpack's own files: no earlier unpack's leftovers can collide with them.
  std::string token_;
  std::set<std::filesystem::path> known_folders_;
  std::vector<std::filesystem::path> made_folders_;
  // One byte per file (not vector<bool>): writers mark their own files at once.
  std::vector<unsigned char> staged_;
};

}  // namespace hvk
