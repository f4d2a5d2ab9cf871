/*
 * Unpacks an archive in stages: it plans from the directory of members, checks the disk space,
 * prepares the folders, writes each file under a temporary name and then moves them all into
 * place. A file's position in the plan is also its number in UnpackPlacement, so both lists must
 * keep the same order. Workers share the plan and the placement, but each reads through its own
 * archive handle. An error or a stop request before the commit ends in take_back().
 */
#include "backend/download/zip_extractor.hpp"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "backend/core/path_text.hpp"
#include "backend/download/task_errors.hpp"
#include "backend/download/unpack_placement.hpp"
#include "backend/platform/failure_kinds.hpp"
#include "backend/platform/file_mode.hpp"
#include "backend/platform/no_follow.hpp"
#include "backend/platform/volume.hpp"

namespace hvk {
namespace {

constexpr std::uintmax_t MIB = 1 << 20;
// Below this much to inflate, a second handle on the archive costs more than it saves.
constexpr std::uintmax_t PARALLEL_FROM = 4 * MIB;

struct FileMember {
  std::uint64_t index = 0;
  std::string name;              // as the archive gives it, for messages
  std::filesystem::path target;  // below the folder
  std::uint64_t size = 0;        // declared
  unsigned execute_bits = 0;
};

// What the archive will produce: folders and files as paths below the target folder, no two files
// with the same path. `declared` is the sum of the files' sizes.
struct UnpackPlan {
  std::vector<std::filesystem::path> folders;
  std::vector<FileMember> files;
  std::uintmax_t declared = 0;
};

// The execute bits of a member made on Unix whose recorded mode is a plain file; 0 otherwise.
unsigned recorded_execute_bits(const ZipArchive& archive, std::uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive.handle(), index, 0, &system, &attributes) != 0 ||
      system != static_cast<zip_uint8_t>(ZIP_OPSYS_UNIX))
    return 0;
  // The upper 16 bits hold the Unix mode. 0100755 yields 0111, while a symbolic link's 0120777
  // yields 0. A mode without a type, such as 0755, is accepted as a plain file.
  const unsigned mode = attributes >> 16;
  const unsigned type = mode & 0170000u;
  if (type != 0100000u && type != 0) return 0;
  return mode & 0111u;
}

UnpackPlan plan_unpack(const ZipArchive& archive) {
  UnpackPlan plan;
  // A later member of the same name replaces an earlier one, as writing them in order would.
  std::map<std::filesystem::path, std::size_t> file_slots;
  const std::uint64_t count = archive.entry_count();
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string name = archive.name(i);
    // Archives made by some Windows tools end folder names with a backslash.
    const bool is_folder = !name.empty() && is_path_separator(name.back());
    const std::string reduced = reduce_member_name(name);
    if (reduced.empty()) {
      // A folder that reduces to nothing adds nothing to make. A file that does has nowhere to go
      // and fails the whole unpack.
      if (is_folder) continue;
      throw KindedError(FailureKind::CORRUPT, "压缩包成员名无效：" + name);
    }
    const std::filesystem::path target = text_path(reduced);
    if (is_folder) {
      plan.folders.push_back(target);
      continue;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.handle(), i, 0, &st) != 0)
      throw KindedError(FailureKind::CORRUPT, archive.error_text());
    // The space check and the limit in write_member() both rest on this size.
    if ((st.valid & ZIP_STAT_SIZE) == 0)
      throw KindedError(FailureKind::CORRUPT, "压缩包损坏：" + name + " 没有记录大小");
    FileMember member{i, name, target, st.size, recorded_execute_bits(archive, i)};
    if (const auto slot = file_slots.find(target); slot != file_slots.end()) {
      // Reusing the slot keeps the targets unique, which UnpackPlacement requires.
      plan.files[slot->second] = std::move(member);
    } else {
      file_slots.emplace(target, plan.files.size());
      plan.files.push_back(std::move(member));
    }
  }
  // Summed after duplicates are settled, so a replaced member's size does not count. The sum stops
  // at the largest value instead of wrapping round to a small one that would pass the space check.
  for (const FileMember& file : plan.files) {
    const std::uintmax_t room = std::numeric_limits<std::uintmax_t>::max() - plan.declared;
    plan.declared += std::min<std::uintmax_t>(file.size, room);
  }
  return plan;
}

std::string megabytes(std::uintmax_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / MIB);
  return text;
}

void check_space(const UnpackPlan& plan, const std::filesystem::path& folder,
                 const FreeSpaceProbe& probe) {
  std::uintmax_t available = 0;
  try {
    // The folder may not exist yet, since prepare() makes it later.
    available = probe ? probe(folder) : platform::free_space_for(folder);
  } catch (const std::filesystem::filesystem_error& e) {
    throw KindedError(platform::failure_kind_of(e.code()),
                      "无法得知磁盘剩余空间：" + file_error_text(e));
  }
  // Files about to be replaced earn no credit: old and new copies lie side by side until the
  // commit.
  const std::uintmax_t needed = unpack_space_needed(plan.declared);
  if (needed > available)
    throw KindedError(
        FailureKind::DISK_FULL,
        "磁盘空间不足，无法解压：需要约 " + megabytes(needed) + "，可用 " + megabytes(available));
}

struct CloseMember {
  void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

// Writes the member to `to`, a file made new; failures name `target`, where it goes in the end.
void write_member(const ZipArchive& archive, const FileMember& member,
                  const std::filesystem::path& to, const std::filesystem::path& target,
                  std::vector<char>& buffer) {
  std::unique_ptr<zip_file_t, CloseMember> source(
      zip_fopen_index(archive.handle(), member.index, 0));
  if (!source) throw KindedError(FailureKind::CORRUPT, archive.error_text());
  try {
    platform::NewFile out(to);
    std::uint64_t written = 0;
    // For a size of 10, the first read asks for 11 bytes. If it returns 10, the next asks for 1:
    // getting 0 ends the loop, and getting 1 throws before that byte is written.
    for (;;) {
      // One byte more than is left shows a member whose data runs past its declared size.
      const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), member.size - written + 1);
      const zip_int64_t n = zip_fread(source.get(), buffer.data(), want);
      if (n < 0) throw KindedError(FailureKind::CORRUPT, zip_file_strerror(source.get()));
      if (n == 0) break;
      if (static_cast<std::uint64_t>(n) > member.size - written)
        throw KindedError(FailureKind::CORRUPT, "压缩包损坏：" + member.name +
                                                    " 的内容超过记录的大小（" +
                                                    std::to_string(member.size) + " 字节）");
      out.write(buffer.data(), static_cast<std::size_t>(n));
      written += static_cast<std::uint64_t>(n);
    }
    // The data ended early; without this check a shortened file would be moved into place.
    if (written != member.size)
      throw KindedError(FailureKind::CORRUPT, "压缩包损坏：" + member.name +
                                                  " 的内容少于记录的大小（" +
                                                  std::to_string(member.size) + " 字节）");
    out.close();
    if (member.execute_bits != 0) platform::add_execute_bits(to, member.execute_bits);
  } catch (const std::filesystem::filesystem_error& e) {
    // Names the final path, since the user would not recognise the temporary one.
    throw file_error(e.code(), target);
  }
}

unsigned worker_count(const ExtractOptions& options, const UnpackPlan& plan) {
  unsigned workers = options.workers;
  if (workers == 0)
    workers = plan.declared < PARALLEL_FROM ? 1 : std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0, which the lower bound raises to 1. With 8 cores and 3
  // files the result is 3; a plan with no files still gives a valid range of 1 to 1.
  return std::clamp<unsigned>(workers, 1,
                              static_cast<unsigned>(std::max<std::size_t>(plan.files.size(), 1)));
}

// Writes the plan's files, the largest first so that the workers finish together.
void write_files(const ZipArchive& archive, const UnpackPlan& plan, UnpackPlacement& placement,
                 const std::filesystem::path& folder, unsigned workers, std::stop_token stop) {
  // Sorts positions rather than the files themselves, because stage() needs each file's number in
  // the plan.
  std::vector<std::size_t> order(plan.files.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return plan.files[a].size > plan.files[b].size;
  });

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto work = [&](const ZipArchive& handle) {
    std::vector<char> buffer(1 << 20);
    try {
      // The atomic increment hands each position to one worker, as stage() demands. A position
      // claimed after a failure is simply dropped, since the commit will not happen.
      for (std::size_t at = next++; at < order.size() && !failed; at = next++) {
        // A stop takes the same path as an error. It is seen between members, so one being written
        // is finished first.
        if (stop.stop_requested()) throw TaskAbandoned{};
        const FileMember& member = plan.files[order[at]];
        write_member(handle, member, placement.stage(order[at]), folder / member.target, buffer);
      }
    } catch (...) {
      // An exception leaving a thread's function would end the program, so the first one is kept
      // for the caller. The flag makes the other workers quit after their current member.
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };

  // All handles are opened before a thread starts: threads refer to the elements, which a growing
  // vector would move.
  std::vector<ZipArchive> handles;
  // Counts from 1 because the calling thread is a worker too, using `archive`. A libzip handle
  // must not be used by two threads at once.
  for (unsigned i = 1; i < workers; ++i) {
    // A handle that cannot be had only means fewer workers.
    try {
      if (auto handle = ZipArchive::open_for_reading(archive.path()))
        handles.push_back(std::move(*handle));
    } catch (const std::exception&) {
    }
  }
  {
    // Leaving this block joins the threads, so `failure` can be read without the lock and no
    // handle closes while in use.
    std::vector<std::jthread> threads;
    for (const ZipArchive& handle : handles)
      threads.emplace_back([&work, &handle] { work(handle); });
    work(archive);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::uintmax_t unpack_space_needed(std::uintmax_t declared) {
  // 1000 MiB declared asks for 1000 + 50 + 64 = 1114 MiB. A sum too large for the type becomes its
  // maximum.
  const std::uintmax_t extra = declared / 20 + 64 * MIB;
  return declared > std::numeric_limits<std::uintmax_t>::max() - extra
             ? std::numeric_limits<std::uintmax_t>::max()
             : declared + extra;
}

void extract_zip(const ZipArchive& archive, const std::filesystem::path& folder,
                 std::stop_token stop, const ExtractOptions& options) {
  // Planning and the space check come before the try block: nothing has been written yet, so there
  // is nothing to take back.
  const UnpackPlan plan = plan_unpack(archive);
  check_space(plan, folder, options.free_space);
  std::vector<std::filesystem::path> targets;
  targets.reserve(plan.files.size());
  for (const FileMember& file : plan.files)
    targets.push_back(file.target);
  UnpackPlacement placement(folder, std::move(targets));
  try {
    placement.prepare(plan.folders);
    write_files(archive, plan, placement, folder, worker_count(options, plan), stop);
    // Past this point a request to stop waits: the files are all whole, and moving them into
    // place is quick.
    placement.commit();
  } catch (...) {
    // Also needed when prepare() fails halfway, having made some folders. If commit() fails, it
    // has already put its moves back before this removes the staged files.
    placement.take_back();
    throw;
  }
}

}  // namespace hvk
