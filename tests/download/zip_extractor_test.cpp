/*
 * Writes archives into temporary folders, spoils some of them by patching their bytes, unpacks
 * them and compares the target folder with a snapshot taken before. The tests cover how member
 * names become paths, the check of free space, links in the target, mode bits, and the rule that a
 * failed unpack leaves the folder as it was. Failures are expected as std::runtime_error. The runs
 * that fail midway are done with one and with two workers, since the outcome must not depend on
 * how the members are shared out.
 */
#include "backend/download/zip_extractor.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <zip.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_files.hpp"

namespace hvk {
namespace {

using test::read_file;
namespace fs = std::filesystem;

// Text-like content that compresses well, different for each seed.
std::string text_of(std::size_t size, int seed) {
  // The index moves by 31 % 7 = 3 words each time, so all seven words come round; the seed picks
  // the starting word. Seed 0 gives unit, range, line break, builder and so on.
  static const char* words[] = {"unit", "tank", "builder", "range", "armour", "speed", "\n"};
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i)
    text += std::string(words[(i * 31 + static_cast<std::size_t>(seed)) % 7]) + " ";
  // The loop stops at or past the size, so the last word is cut to make the length exact.
  text.resize(size);
  return text;
}

// Everything below `root`, as relative names.
std::set<std::string> tree(const fs::path& root) {
  // Names alone, with forward slashes on each platform. Changed content goes unnoticed here;
  // contents below catches that.
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    found.insert(entry.path().lexically_relative(root).generic_string());
  return found;
}

// Everything below `root` with each file's content; folders as "/", links as "-> target".
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    // Links are tested first because is_directory follows them, and a link to a folder would pass
    // for a folder.
    if (entry.is_symlink())
      found[name] = "-> " + fs::read_symlink(entry.path()).generic_string();
    else
      found[name] = entry.is_directory() ? "/" : read_file(entry.path());
  }
  return found;
}

// Reads the low byte first: 0x34 0x12 gives 0x1234. The casts keep bytes above 0x7f from turning
// negative where char is signed.
std::uint32_t read_u16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
void write_u32(std::string& b, std::size_t at, std::uint32_t v) {
  // Low byte first, so 1000 (0x3E8) is written as E8 03 00 00.
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<char>(v >> (8 * i));
}

// Rewrites the size that the archive records for member `name` (both in its own header and in
// the archive's directory), leaving its data as it is.
void record_size(const fs::path& archive, const std::string& name, std::uint32_t size) {
  std::string bytes = read_file(archive);
  int patched = 0;
  // 46 bytes is the fixed part of a directory entry, the longer of the two headers, so the bound
  // keeps the fixed fields of both inside the buffer.
  for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
    if (bytes.compare(at, 4, "PK\x03\x04") == 0 &&
        bytes.compare(at + 30, read_u16(bytes, at + 26), name) == 0 &&
        read_u16(bytes, at + 26) == name.size()) {
      write_u32(bytes, at + 22, size);
      ++patched;
    }
    if (bytes.compare(at, 4, "PK\x01\x02") == 0 &&
        bytes.compare(at + 46, read_u16(bytes, at + 28), name) == 0 &&
        read_u16(bytes, at + 28) == name.size()) {
      write_u32(bytes, at + 24, size);
      ++patched;
    }
  }
  // One hit in each of the two places. Any other count means the name is missing or the pattern
  // turned up elsewhere, and the archive is then left unwritten.
  ASSERT_EQ(patched, 2);
  test::write_file(archive, bytes);
}

// Turns a byte in the middle of member `name`'s stored data, as a bad disk or transfer would.
void damage(const fs::path& archive, const std::string& name) {
  std::string bytes = read_file(archive);
  for (std::size_t at = 0; at + 30 < bytes.size(); ++at) {
    if (bytes.compare(at, 4, "PK\x03\x04") != 0 || read_u16(bytes, at + 26) != name.size() ||
        bytes.compare(at + 30, name.size(), name) != 0)
      continue;
    // The data begins after the fixed 30 bytes, the name and the extra field, whose length stands
    // at offset 28.
    const std::size_t data = at + 30 + name.size() + read_u16(bytes, at + 28);
    // The packed size comes from the member's own header, so this needs an archive that records it
    // there and not behind the data.
    const std::uint32_t packed = read_u16(bytes, at + 18) | read_u16(bytes, at + 20) << 16;
    // XOR with a value other than zero always changes the byte, whatever it was.
    bytes[data + packed / 2] = static_cast<char>(bytes[data + packed / 2] ^ 0x55);
    test::write_file(archive, bytes);
    return;
  }
  FAIL() << name << " not found";
}

#ifndef _WIN32
struct ModeMember {
  std::string name;
  std::string content;
  zip_uint8_t system;  // who made it
  std::uint32_t mode;  // the mode recorded for it
};

void make_zip_with_modes(const fs::path& path, const std::vector<ModeMember>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const ModeMember& m : members) {
    // libzip does not copy the buffer and reads it in zip_close, so the members must stay alive
    // and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, m.content.data(), m.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, m.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    // Unix modes sit in the upper 16 bits: 0100755 is 0x81ED and becomes 0x81ED0000. DOS
    // attributes stay in the low bits.
    const std::uint32_t attributes =
        m.system == static_cast<zip_uint8_t>(ZIP_OPSYS_UNIX) ? m.mode << 16 : m.mode;
    ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                               m.system, attributes),
              0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}
#endif

// A failed ASSERT leaves only this helper, not the calling test; what extract_zip throws does
// reach the caller.
void unpack(const fs::path& archive_path, const fs::path& folder, ExtractOptions options = {}) {
  const auto archive = ZipArchive::open_for_reading(archive_path);
  ASSERT_TRUE(archive);
  extract_zip(*archive, folder, {}, options);
}

TEST(ZipExtractorTest, MemberNamesReduceToPathsBelowTheFolder) {
  // Both slashes separate parts. ".." is dropped and not resolved, so "a/../../b.txt" keeps its
  // "a". Drive and share prefixes go, characters that Windows forbids become "_", and dots and
  // blanks at the end of a part are cut, while leading blanks stay. A name with nothing left gives
  // an empty path.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"../../evil.txt", "evil.txt"},
      {"a/../../b.txt", "a/b.txt"},
      {"/etc/passwd", "etc/passwd"},
      {"\\\\server\\share\\x.txt", "x.txt"},
      {"C:\\Windows\\win.ini", "Windows/win.ini"},
      {"C:evil.txt", "evil.txt"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"./a/./b", "a/b"},
      {"q?u*o\"t|e<s>:.txt", "q_u_o_t_e_s__.txt"},
      {"dots.../x..", "dots/x"},
      {".. /x", "x"},
      {"a. . /b", "a/b"},
      {"x /y. ", "x/y"},
      {" .. /. /y", "y"},
      {" lead/ a", " lead/ a"},
      {"...", ""},
      {"../..", ""},
      {"", ""},
  };
  for (const auto& [name, reduced] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(reduce_member_name(name), reduced);
  }
}

TEST(ZipExtractorTest, HostileMembersLandInsideTheFolder) {
  test::TempDir dir;
  test::make_zip(dir / "evil.zip", {{"../outside.txt", "1"},
                                    {"/abs.txt", "2"},
                                    {"C:\\drive.txt", "3"},
                                    {"sub/../../up.txt", "4"},
                                    {"odd:name?.txt", "5"},
                                    {"folder/", ""},
                                    {"folder/in.txt", "6"},
                                    {"win\\", ""},
                                    {"win\\in.txt", "7"},
                                    {"in.txt", "new"}});
  // The old content is longer than the new, so a write that did not cut the file would leave a
  // tail behind.
  test::write_file(dir / "out" / "target" / "in.txt", "old, longer than the new one");
  const auto archive = ZipArchive::open_for_reading(dir / "evil.zip");
  ASSERT_TRUE(archive);
  extract_zip(*archive, dir / "out" / "target");

  std::set<std::string> found;
  // Walks from one level above the target, so that a member that climbed out by one folder would
  // show up as well.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "out"))
    found.insert(entry.path().lexically_relative(dir / "out").generic_string());
  EXPECT_EQ(found,
            (std::set<std::string>{"target", "target/outside.txt", "target/abs.txt",
                                   "target/drive.txt", "target/sub", "target/sub/up.txt",
                                   "target/odd_name_.txt", "target/folder", "target/folder/in.txt",
                                   "target/win", "target/win/in.txt", "target/in.txt"}));
  EXPECT_EQ(read_file(dir / "out" / "target" / "sub" / "up.txt"), "4");
  EXPECT_EQ(read_file(dir / "out" / "target" / "in.txt"), "new");
}

TEST(ZipExtractorTest, FileMemberWithoutAName) {
  test::TempDir dir;
  // "../.." reduces to an empty path but carries data, so there is no place to write it and the
  // whole unpack fails, despite the good member beside it.
  test::make_zip(dir / "bad.zip", {{"ok.txt", "1"}, {"../..", "x"}});
  const auto archive = ZipArchive::open_for_reading(dir / "bad.zip");
  ASSERT_TRUE(archive);
  EXPECT_THROW(extract_zip(*archive, dir / "out"), std::runtime_error);
}

// None of these throws: text, an empty file and a missing one all give a result that tests as
// false.
TEST(ZipExtractorTest, WhatIsNotAnArchive) {
  test::TempDir dir;
  test::write_file(dir / "text", "just text");
  test::write_file(dir / "empty", "");
  EXPECT_FALSE(ZipArchive::open_for_reading(dir / "text"));
  EXPECT_FALSE(ZipArchive::open_for_reading(dir / "empty"));
  EXPECT_FALSE(ZipArchive::open_for_reading(dir / "missing"));
}

TEST(ZipExtractorTest, DeclaredSizesMustFitTheFreeSpace) {
  test::TempDir dir;
  // A mebibyte of zeros packs into a few kilobytes.
  test::make_zip(dir / "bomb.zip",
                 {{"game/zeros.bin", std::string(1 << 20, '\0')}, {"game/a.txt", "a"}});
  // The unpacked sizes of both members: 1048576 zeros and one "a".
  const std::uintmax_t declared = (1 << 20) + 1;
  // The reserve is a twentieth plus 64 MiB: 1048577 + 52428 + 67108864 = 68209869 bytes.
  EXPECT_EQ(unpack_space_needed(declared), declared + declared / 20 + (64u << 20));

  struct Case {
    const char* name;
    std::uintmax_t free;
    bool fits;
  };
  // The limit itself still fits and one byte less does not. 32 MiB would hold the content many
  // times over but is below the fixed reserve alone.
  const Case cases[] = {
      {"room to spare", unpack_space_needed(declared) + 1, true},
      {"exactly enough", unpack_space_needed(declared), true},
      {"one byte short", unpack_space_needed(declared) - 1, false},
      {"a small volume", 32u << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / "out" / c.name;
    fs::path asked;
    // Stands in for the real volume and notes which path was asked about, which must be the target
    // even though it does not exist yet.
    const ExtractOptions options{.free_space = [&](const fs::path& where) {
      asked = where;
      return c.free;
    }};
    if (c.fits) {
      unpack(dir / "bomb.zip", folder, options);
      EXPECT_EQ(fs::file_size(folder / "game" / "zeros.bin"), 1u << 20);
    } else {
      try {
        unpack(dir / "bomb.zip", folder, options);
        // Reached only if nothing was thrown. It records the failure, and the checks below still
        // run.
        ADD_FAILURE() << "unpacked";
      } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("磁盘空间不足，无法解压：需要约 "))
            << e.what();
      }
      // Refused before anything was written.
      EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_EQ(asked, folder);
  }
}

TEST(ZipExtractorTest, DataPastTheDeclaredSizeFailsAndTheUnpackIsTakenBack) {
  for (const unsigned workers : {1u, 2u}) {
    SCOPED_TRACE(workers);
    test::TempDir dir;
    test::ZipMembers members;
    for (int i = 0; i < 12; ++i)
      members.emplace_back("game/data/part" + std::to_string(i) + ".txt", text_of(20000, i));
    members.emplace_back("game/new/deeper/readme.txt", "hello");
    // Holds 100000 bytes but is made to declare 1000, so the fault shows only while the data is
    // being unpacked.
    members.emplace_back("game/liar.bin", std::string(100000, 'x'));
    test::make_zip(dir / "crafted.zip", members);
    record_size(dir / "crafted.zip", "game/liar.bin", 1000);

    const fs::path target = dir / "install";
    test::write_file(target / "game" / "keep.txt", "mine");
    // An empty folder the archive also writes into: it must survive the cleanup, while game/new
    // and game/new/deeper must go.
    fs::create_directories(target / "game" / "data");
    const auto before = tree(target);
    try {
      unpack(dir / "crafted.zip", target, {.workers = workers});
      ADD_FAILURE() << "unpacked";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "压缩包损坏：game/liar.bin 的内容超过记录的大小（1000 字节）");
    }
    // What was there before stays; what the unpack made is gone.
    EXPECT_EQ(tree(target), before);
    EXPECT_EQ(read_file(target / "game" / "keep.txt"), "mine");
  }
}

TEST(ZipExtractorTest, AFailedUnpackLeavesEveryFileThatWasThereAsItWas) {
  // spoil changes the finished archive on disk, so it runs after make_zip.
  struct Fault {
    const char* name;
    test::ZipMembers members;  // after the common ones
    std::function<void(const fs::path&)> spoil;
  };
  // Too much data (100000 bytes declared as 10), too little (10 declared as 30) and a flipped byte
  // break a single member. The last archive needs no spoiling: game/a cannot be both a file and
  // the folder of game/a/b.
  const Fault faults[] = {
      {"data past its declared size",
       {{"game/zz.bin", std::string(100000, 'x')}},
       [](const fs::path& zip) { record_size(zip, "game/zz.bin", 10); }},
      {"data short of its declared size",
       {{"game/zz.bin", "0123456789"}},
       [](const fs::path& zip) { record_size(zip, "game/zz.bin", 30); }},
      {"damaged data",
       {{"game/zz.bin", text_of(5000, 7)}},
       [](const fs::path& zip) { damage(zip, "game/zz.bin"); }},
      // Found only when the files are moved into place, after the first are in.
      {"a file and a folder of one name",
       {{"game/a", "file"}, {"game/a/b", "in the folder"}},
       [](const fs::path&) {}},
  };
  for (const Fault& fault : faults) {
    for (const unsigned workers : {1u, 2u}) {
      SCOPED_TRACE(std::string(fault.name) + ", workers " + std::to_string(workers));
      test::TempDir dir;
      // The largest member, so that it is written first; the player's own file is replaced.
      test::ZipMembers members{{"game/keep.txt", text_of(60000, 99)}};
      for (int i = 0; i < 6; ++i)
        members.emplace_back("game/data/part" + std::to_string(i) + ".txt", text_of(20000, i));
      members.emplace_back("game/new/deeper/readme.txt", "hello");
      members.insert(members.end(), fault.members.begin(), fault.members.end());
      test::make_zip(dir / "spoilt.zip", members);
      fault.spoil(dir / "spoilt.zip");

      const fs::path target = dir / "install";
      test::write_file(target / "game" / "keep.txt", "mine");
      // Like keep.txt, this file has a counterpart in the archive and would be replaced;
      // other/x.txt has none.
      test::write_file(target / "game" / "data" / "part0.txt", "the old part");
      test::write_file(target / "other" / "x.txt", "x");
      // Compares content and not just names, because a replaced file would keep its name.
      const auto before = contents(target);
      EXPECT_THROW(unpack(dir / "spoilt.zip", target, {.workers = workers}), std::runtime_error);
      EXPECT_EQ(contents(target), before);
    }
  }
}

TEST(ZipExtractorTest, NothingIsWrittenThroughALinkInTheFolder) {
  struct Case {
    const char* name;
    test::ZipMembers members;
    bool refused;
  };
  // What counts is whether a file would go through the link. A folder entry alone writes nothing,
  // so in the last case the existing link serves as the folder and the unpack goes on.
  const Case cases[] = {
      {"a file below a folder that is a link",
       {{"game.exe", "exe"}, {"saves/dlink/x", "new"}},
       true},
      {"a file that is a link", {{"game.exe", "exe"}, {"saves/x.rwsave", "new"}}, true},
      {"a folder entry that is a link, with a file below it",
       {{"saves/dlink/", ""}, {"saves/dlink/x", "new"}},
       true},
      {"a folder entry that is a link", {{"game.exe", "exe"}, {"saves/dlink/", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path elsewhere = dir / "elsewhere";
    test::write_file(elsewhere / "real.rwsave", "precious");
    test::write_file(elsewhere / "folder" / "kept.txt", "kept");
    const fs::path install = dir / "install";
    fs::create_directories(install / "saves");
    // With an error code the call does not throw, so a system that forbids links skips the test
    // and does not fail it.
    std::error_code ec;
    fs::create_directory_symlink(elsewhere / "folder", install / "saves" / "dlink", ec);
    if (ec || !test::make_symlink(elsewhere / "real.rwsave", install / "saves" / "x.rwsave"))
      GTEST_SKIP() << "this system makes no links";
    // Taken once the links exist; they are listed as "-> target", so a link swapped for a real
    // folder or file would show.
    const auto installed = contents(install);
    const auto outside = contents(elsewhere);

    test::make_zip(dir / "game.zip", c.members);
    if (c.refused) {
      try {
        unpack(dir / "game.zip", install);
        ADD_FAILURE() << "unpacked";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("是一个链接"), std::string::npos) << e.what();
      }
      // Refused before anything was written.
      EXPECT_EQ(contents(install), installed);
    } else {
      unpack(dir / "game.zip", install);
      EXPECT_EQ(read_file(install / "game.exe"), "exe");
      EXPECT_TRUE(fs::is_symlink(install / "saves" / "dlink"));
    }
    // Holds for the accepted case too: nothing reached the files behind the links.
    EXPECT_EQ(contents(elsewhere), outside);
  }
}

TEST(ZipExtractorTest, ManyMembersOnTwoWorkersComeOutWhole) {
  test::TempDir dir;
  test::ZipMembers members;
  // Forty files of 5000 to 40100 bytes share the five folders d0 to d4, so both workers need the
  // same folders.
  for (int i = 0; i < 40; ++i)
    members.emplace_back("game/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt",
                         text_of(static_cast<std::size_t>(5000 + i * 900), i));
  // A member without any data must still produce a file.
  members.emplace_back("game/empty.txt", "");
  test::make_zip(dir / "many.zip", members);
  unpack(dir / "many.zip", dir / "out", {.workers = 2});
  for (const auto& [name, content] : members)
    ASSERT_EQ(read_file(dir / "out" / name), content) << name;
}

#ifndef _WIN32
// Windows files have no mode bits to keep.
TEST(ZipExtractorTest, UnixMembersKeepTheirExecuteBitsAndNothingElse) {
  test::TempDir dir;
  // The mask belongs to the whole process, so it is fixed for predictable modes and put back after
  // the unpack.
  const mode_t old_mask = ::umask(022);
  // The execute bits come from the recorded mode and the rest from the usual defaults: setuid is
  // dropped, and 0777 ends as 0755 under mask 022. The DOS member's 0x20 is no Unix mode, so it
  // gets 0644. A Unix mode without file type bits still counts.
  make_zip_with_modes(dir / "modes.zip",
                      {
                          {"game/game.sh", "#!/bin/sh\n", ZIP_OPSYS_UNIX, 0100755},
                          {"game/data.txt", "d", ZIP_OPSYS_UNIX, 0100644},
                          {"game/owner-only", "o", ZIP_OPSYS_UNIX, 0100744},
                          {"game/setuid", "s", ZIP_OPSYS_UNIX, 0104755},
                          {"game/open", "w", ZIP_OPSYS_UNIX, 0100777},
                          {"game/dos.exe", "x", ZIP_OPSYS_DOS, 0x20},
                          {"game/typeless", "t", ZIP_OPSYS_UNIX, 0755},
                      });
  unpack(dir / "modes.zip", dir / "out");
  ::umask(old_mask);

  const std::pair<const char*, fs::perms> cases[] = {
      {"game.sh", fs::perms(0755)},  {"data.txt", fs::perms(0644)}, {"owner-only", fs::perms(0744)},
      {"setuid", fs::perms(0755)},   {"open", fs::perms(0755)},     {"dos.exe", fs::perms(0644)},
      {"typeless", fs::perms(0755)},
  };
  for (const auto& [name, perms] : cases)
    EXPECT_EQ(fs::status(dir / "out" / "game" / name).permissions(), perms) << name;
}
#endif

}  // namespace
}  // namespace hvk
