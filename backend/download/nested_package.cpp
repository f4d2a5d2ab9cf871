/*
 * Recognises a zip whose files all sit in one top folder with mod-info.txt, and rewrites it
 * without that folder. Detection only reads and yields the folder name, which the caller passes on
 * to the rewrite. The rewrite builds a second archive beside the package and swaps it in at the
 * end, so a failure midway leaves the package as it was.
 */
#include "backend/download/nested_package.hpp"

#include <zip.h>

#include <ctime>
#include <set>
#include <stdexcept>

#include "backend/download/task_errors.hpp"
#include "backend/download/zip_archive.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/files.hpp"

namespace hvk {
namespace {

// Attributes of a freshly written entry: rw-r--r-- files, rwxr-xr-x folders.
constexpr zip_uint32_t FILE_ATTRIBUTES = 0100644u << 16;
// Zip keeps the Unix mode in the upper 16 bits of the external attributes; 0x10 in the lower half
// is the DOS directory flag.
constexpr zip_uint32_t FOLDER_ATTRIBUTES = (040755u << 16) | 0x10u;

// Copies the entries of `source` into a new archive at `temp`, dropping the prefix `top`/ where an
// entry has it; other entries keep their names.
void write_flattened(const ZipArchive& source, const std::filesystem::path& temp,
                     const std::string& top) {
  ZipArchive target = ZipArchive::create(temp);
  const std::string prefix = top + "/";
  const std::time_t now = std::time(nullptr);
  const std::uint64_t count = source.entry_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    // Names are compared decoded, and written back in their stored bytes so that names in a legacy
    // code page survive; the top folder's bytes end at the first "/" in either form.
    const std::string name = source.name(i);
    std::string new_name = source.raw_name(i);
    // With `top` "mod", "mod/a/b.txt" becomes "a/b.txt". The entry "mod/" itself becomes empty and
    // is skipped below.
    if (name.starts_with(prefix)) new_name.erase(0, new_name.find('/') + 1);
    if (new_name.empty()) continue;
    const bool is_folder = new_name.back() == '/';
    zip_int64_t index = -1;
    if (is_folder) {
      // A folder entry that is already there needs no second one.
      if (zip_name_locate(target.handle(), new_name.c_str(), ZIP_FL_ENC_RAW) >= 0) continue;
      index = zip_dir_add(target.handle(), new_name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      // Start 0 and length -1 take the whole entry, and its data is read only when `target` is
      // committed.
      zip_source_t* data = zip_source_zip(target.handle(), source.handle(), i, 0, 0, -1);
      if (data == nullptr) throw KindedError(FailureKind::CORRUPT, target.error_text());
      // If two entries end up with the same name, the later one replaces the earlier instead of
      // failing the add.
      index = zip_file_add(target.handle(), new_name.c_str(), data,
                           ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
      if (index < 0) {
        // libzip takes over the data source only when the add succeeds, so after a failed add it
        // must be freed here.
        zip_source_free(data);
        throw KindedError(FailureKind::CORRUPT, target.error_text());
      }
      if (zip_set_file_compression(target.handle(), static_cast<zip_uint64_t>(index),
                                   ZIP_CM_DEFLATE, 0) != 0)
        throw KindedError(FailureKind::CORRUPT, target.error_text());
    }
    if (index < 0) throw KindedError(FailureKind::CORRUPT, target.error_text());
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_file_set_mtime(target.handle(), at, now, 0) != 0 ||
        zip_file_set_external_attributes(target.handle(), at, 0, ZIP_OPSYS_UNIX,
                                         is_folder ? FOLDER_ATTRIBUTES : FILE_ATTRIBUTES) != 0)
      throw KindedError(FailureKind::CORRUPT, target.error_text());
  }
  // Reads the members from `source`, which stays open until this returns.
  target.commit();
}

}  // namespace

std::string detect_nested_package(const std::filesystem::path& package) {
  try {
    const auto archive = ZipArchive::open_for_reading(package);
    if (!archive) return {};
    const std::uint64_t count = archive->entry_count();
    if (count == 0) return {};
    std::set<std::string> tops;
    std::set<std::string> names;
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string name = archive->name(i);
      // Folder entries don't count, so a stray empty folder at the root does not rule a package
      // out.
      if (!name.empty() && name.back() == '/') continue;
      const auto slash = name.find('/');
      // A single file at the root means the package is not nested.
      if (slash == std::string::npos) return {};
      tops.insert(name.substr(0, slash));
      names.insert(std::move(name));
    }
    if (tops.size() != 1) return {};
    const std::string& top = *tops.begin();
    // The match is exact, case included, and mod-info.txt must lie directly in the top folder:
    // "mod/mod-info.txt" counts, "mod/sub/mod-info.txt" does not.
    if (top.empty() || !names.contains(top + "/mod-info.txt")) return {};
    return top;
  } catch (...) {
    // An error while reading counts as "not nested", so callers never see an exception from here.
    return {};
  }
}

void flatten_nested_zip(const std::filesystem::path& package, const std::string& top) {
  std::filesystem::path temp = package;
  temp += ".flat.tmp";
  try {
    {
      // `source` lives only in this inner block: it must outlast the commit, which reads from it,
      // and be gone before the package is replaced, since Windows can refuse to replace a file
      // that is still open.
      const auto source = ZipArchive::open_for_reading(package);
      if (!source) throw KindedError(FailureKind::CORRUPT, "不是有效的 zip 文件");
      write_flattened(*source, temp, top);
    }
    platform::replace_file(temp, package);
  } catch (const std::exception& e) {
    // The error_code overload keeps a failed clean-up, or a temp file that was never made, from
    // hiding the original error.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    // Filesystem errors get their own conversion; the rest keep their text and are given a kind.
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
      throw file_error(*fs);
    throw KindedError(platform::failure_kind_of(e), e.what());
  }
}

}  // namespace hvk
