#pragma once

// A partial download and the note kept beside it that says where its bytes came from, so that a
// later attempt continues only the very file it began, never another file under the same name.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hvk {

// The answer that wrote a partial file's first bytes.
struct PartialOrigin {
  std::string url{};            // the link asked for (before redirects)
  std::string etag{};           // its ETag, empty when none
  std::string last_modified{};  // its Last-Modified, empty when none
  std::int64_t total = 0;       // the complete size it announced, 0 when unknown

  // The validator for If-Range: a strong ETag, else the date; empty when there is none.
  std::string validator() const;
};

// How a link continues a partial file: from byte `from` (0: start over), with `if_range` sent so
// that a server whose file changed answers with the whole new file instead of a piece of it.
struct ResumePlan {
  std::int64_t from = 0;
  std::string if_range;
};

// A partial file of `existing` bytes continues only when its origin is known and is `link`, or,
// for another link (a mirror), when the origin's strong ETag lets the server confirm it.
ResumePlan plan_resume(std::int64_t existing, const std::optional<PartialOrigin>& origin,
                       const std::string& link);

class PartialFile {
 public:
  explicit PartialFile(std::filesystem::path dest);

  const std::filesystem::path& dest() const { return dest_; }
  // The note beside the file: its name followed by ".origin.json".
  std::filesystem::path note_path() const;

  // Nothing when the note is missing, unreadable or not one of ours.
  std::optional<PartialOrigin> origin() const;
  // Throws std::runtime_error with the file system's text.
  void record(const PartialOrigin& origin) const;
  // Drops the note (the file has left or is complete and kept); failures are ignored.
  void forget() const;
  // Drops the file and its note; failures are ignored.
  void discard() const;

 private:
  std::filesystem::path dest_;
};

}  // namespace hvk
