#pragma once

// Looking at and making files without following links: a name that is a link (any reparse point
// on Windows) is taken for what it is, never for what it points at.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace hvk::platform {

enum class EntryType { MISSING, FILE, FOLDER, LINK, OTHER };

// What `path` itself is. Throws std::filesystem::filesystem_error when it cannot be looked at.
EntryType entry_type(const std::filesystem::path& path);

// A file made anew for writing. Nothing of that name may exist, a link included, so what is
// written can only land in the new file.
class NewFile {
 public:
  // Throws std::filesystem::filesystem_error ("File exists" when the name is taken).
  explicit NewFile(std::filesystem::path path);
  // Closes the file if close() was not called; the file stays.
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Throws std::filesystem::filesystem_error.
  void write(const char* data, std::size_t size);
  // Closes now, so that a failure to write the last bytes is seen. Throws
  // std::filesystem::filesystem_error.
  void close();

 private:
  std::filesystem::path path_;
  // A descriptor, or a HANDLE on Windows; -1 when closed.
  std::intptr_t handle_ = -1;
};

}  // namespace hvk::platform
