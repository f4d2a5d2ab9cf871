/*
 * Decides whether bytes already on disk may be continued, using a small JSON note kept beside the
 * partial file. record() writes the note, origin() reads it back, and plan_resume() turns that
 * origin and the partial file's length into a start offset and a validator. The object holds just
 * the destination path, so each read or write of the note goes to the disk afresh.
 */
#include "backend/download/partial_file.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "backend/core/json.hpp"
#include "backend/core/path_text.hpp"
#include "backend/download/task_errors.hpp"

namespace hvk {

std::string PartialOrigin::validator() const {
  // A weak tag may not be used to join byte ranges.
  if (!etag.empty() && !etag.starts_with("W/")) return etag;
  return last_modified;
}

ResumePlan plan_resume(std::int64_t existing, const std::optional<PartialOrigin>& origin,
                       const std::string& link) {
  if (existing <= 0 || !origin) return {};
  // The same link continues even when the note holds no validator; `if_range` is then empty.
  if (origin->url == link) return {existing, origin->validator()};
  // Another link needs the strong ETag, the date is not enough: 500 bytes with etag "abc" give
  // {500, "abc"}, while W/"abc" starts over at 0.
  if (!origin->etag.empty() && !origin->etag.starts_with("W/")) return {existing, origin->etag};
  return {};
}

PartialFile::PartialFile(std::filesystem::path dest) : dest_(std::move(dest)) {}

std::filesystem::path PartialFile::note_path() const {
  return with_name_suffix(dest_, ".origin.json");
}

std::optional<PartialOrigin> PartialFile::origin() const {
  std::ifstream in(note_path(), std::ios::binary);
  if (!in) return std::nullopt;
  // Far more than a note needs; anything larger is not ours.
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (text.size() > 64 * 1024) return std::nullopt;
  const json note = parse_json_or_discarded(text);
  if (!note.is_object() || !member(note, "url").is_string()) return std::nullopt;
  PartialOrigin origin;
  origin.url = note["url"].get<std::string>();
  if (origin.url.empty()) return std::nullopt;
  // On a const json, operator[] requires the key to exist, so each field is tested through
  // member() before it is read.
  if (member(note, "etag").is_string()) origin.etag = note["etag"].get<std::string>();
  if (member(note, "last_modified").is_string())
    origin.last_modified = note["last_modified"].get<std::string>();
  origin.total = whole_number(member(note, "total")).value_or(0);
  return origin;
}

void PartialFile::record(const PartialOrigin& origin) const {
  const json note{{"url", origin.url},
                  {"etag", origin.etag},
                  {"last_modified", origin.last_modified},
                  {"total", origin.total}};
  const std::string text = dump_file(note);
  const std::filesystem::path path = note_path();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // close() flushes, so a write that fails only at the flush, as on a full disk, is still caught
  // by the test below.
  out.close();
  if (!out) throw file_error({errno, std::generic_category()}, path);
}

void PartialFile::forget() const {
  std::error_code ignored;
  std::filesystem::remove(note_path(), ignored);
}

void PartialFile::discard() const {
  std::error_code ignored;
  std::filesystem::remove(dest_, ignored);
  forget();
}

}  // namespace hvk
