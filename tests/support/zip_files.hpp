/*
 * Writes small zip archives for tests and reads them back through libzip. The writer takes members
 * in order and throws if the archive cannot be created or written. The two readers open the file
 * afresh, copy what they need into standard strings and then drop the handle.
 */
#pragma once

#include <zip.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "backend/core/path_text.hpp"

namespace hvk::test {

// Members in order; a name ending in "/" is a folder entry. Names are stored as given.
using ZipMembers = std::vector<std::pair<std::string, std::string>>;

// An archive already at this path is replaced, because ZIP_TRUNCATE ignores its old members.
inline void make_zip(const std::filesystem::path& path, const ZipMembers& members) {
  int error = 0;
  zip_t* archive = zip_open(path_text(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  // The archive reads the contents when it is written.
  std::vector<std::unique_ptr<std::string>> contents;
  for (const auto& [name, content] : members) {
    if (!name.empty() && name.back() == '/') {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_GUESS);
      continue;
    }
    // libzip keeps only the pointer until zip_close. Each string has its own allocation so that
    // its bytes stay put when the vector grows, even for short strings stored inside the object.
    contents.push_back(std::make_unique<std::string>(content));
    zip_source_t* source =
        zip_source_buffer(archive, contents.back()->data(), contents.back()->size(), 0);
    // On success the archive owns the source; on failure it is still ours and must be freed before
    // the archive is discarded.
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name);
    }
  }
  // A failed zip_close leaves the archive open, so it still has to be discarded.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.string());
  }
}

// Member names of an archive as stored, in order, with their compression method.
inline std::vector<std::pair<std::string, int>> zip_listing(const std::filesystem::path& path) {
  int error = 0;
  zip_t* archive = zip_open(path_text(path).c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) throw std::runtime_error("cannot open " + path.string());
  std::vector<std::pair<std::string, int>> listing;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    // The raw flag returns the stored name bytes without converting them to UTF-8.
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st);
    listing.emplace_back(st.name, st.comp_method);
  }
  // Discarding frees the names libzip lent out, which is why the listing holds copies.
  zip_discard(archive);
  return listing;
}

// A name that is not in the archive gives an empty string, the same answer as an empty member.
inline std::string zip_member(const std::filesystem::path& path, const std::string& name) {
  int error = 0;
  zip_t* archive = zip_open(path_text(path).c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) throw std::runtime_error("cannot open " + path.string());
  zip_stat_t st;
  std::string content;
  if (zip_stat(archive, name.c_str(), 0, &st) == 0) {
    content.resize(st.size);
    zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
    zip_fread(file, content.data(), content.size());
    zip_fclose(file);
  }
  zip_discard(archive);
  return content;
}

}  // namespace hvk::test
