/*
 * Finds the file version of a Windows executable by reading small pieces of it through a
 * caller-supplied function. The headers come first: they give the resource directory's address and
 * fill the section table, without which no image address can be turned into a file offset. From
 * there the search goes down three directory levels to the version data and scans it for the fixed
 * information block. A failed check or a missing field along the way ends in an empty result.
 */
#include "backend/game/exe_version.hpp"

#include <array>
#include <fstream>
#include <vector>

namespace hvk {
namespace {

constexpr std::uint16_t RESOURCE_TYPE_VERSION = 16;
constexpr std::uint32_t FIXED_INFO_SIGNATURE = 0xFEEF04BD;
constexpr std::uint32_t SUBDIRECTORY_FLAG = 0x80000000;
// A version resource is a few hundred bytes; anything larger is not worth reading whole.
constexpr std::uint32_t MAX_VERSION_RESOURCE = 64 * 1024;
constexpr std::size_t MAX_SECTIONS = 96;

// Little-endian fields of bytes read from the file; nothing when the bytes run short.
class Bytes {
 public:
  explicit Bytes(std::string data) : data_(std::move(data)) {}
  std::size_t size() const { return data_.size(); }
  std::optional<std::uint32_t> u16(std::size_t at) const { return number(at, 2); }
  std::optional<std::uint32_t> u32(std::size_t at) const { return number(at, 4); }

 private:
  std::optional<std::uint32_t> number(std::size_t at, std::size_t width) const {
    // Testing `at` first keeps the subtraction from wrapping below zero.
    if (at > data_.size() || data_.size() - at < width) return std::nullopt;
    std::uint32_t value = 0;
    // From the highest byte down: BD 04 EF FE becomes 0xFEEF04BD.
    for (std::size_t i = width; i-- > 0;)
      value = (value << 8) | static_cast<unsigned char>(data_[at + i]);
    return value;
  }
  std::string data_;
};

// One row of the section table: where the section lies in the loaded image and where its bytes lie
// in the file. `span` is the larger of its virtual and raw sizes.
struct Section {
  std::uint32_t address = 0;
  std::uint32_t span = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

class ImageReader {
 public:
  // Keeps a reference, so `read` must outlive the reader.
  explicit ImageReader(const ReadAt& read) : read_(read) {}

  Bytes at(std::uint64_t offset, std::size_t size) const {
    std::string data = read_(offset, size);
    if (data.size() > size) data.resize(size);
    return Bytes(std::move(data));
  }

  // The file offset of an address of the loaded image, when a section's file data holds it.
  std::optional<std::uint64_t> offset_of(std::uint32_t address, std::uint32_t length) const {
    for (const Section& s : sections_) {
      if (address < s.address || address - s.address >= s.span) continue;
      const std::uint32_t into = address - s.address;
      // Addresses beyond `raw_size` have no bytes in the file. With address 0x3000, raw_size 0x200
      // and raw_offset 0x800, 0x3010 maps to 0x810, while 16 bytes from 0x31F8 are refused.
      if (into > s.raw_size || s.raw_size - into < length) return std::nullopt;
      return std::uint64_t{s.raw_offset} + into;
    }
    return std::nullopt;
  }

  // The resource directory's address, once the headers were read.
  std::optional<std::uint32_t> read_headers() {
    const Bytes dos = at(0, 64);
    if (dos.u16(0) != 0x5A4D) return std::nullopt;  // "MZ"
    const auto pe = dos.u32(0x3C);
    if (!pe) return std::nullopt;
    const Bytes head = at(*pe, 24);
    if (head.u32(0) != 0x00004550) return std::nullopt;  // "PE\0\0"
    const auto section_count = head.u16(6);
    const auto optional_size = head.u16(20);
    if (!section_count || !optional_size) return std::nullopt;
    const std::uint64_t optional_at = std::uint64_t{*pe} + 24;
    const Bytes optional = at(optional_at, *optional_size);
    std::size_t directories = 0;
    std::size_t count_at = 0;
    // PE32 and PE32+ headers differ in length ahead of the data directories, which start at 96 or
    // 112; their count is the field just before.
    if (optional.u16(0) == 0x10B) {
      directories = 96;
      count_at = 92;
    } else if (optional.u16(0) == 0x20B) {
      directories = 112;
      count_at = 108;
    } else {
      return std::nullopt;
    }
    const auto count = optional.u32(count_at);
    // Resources are the third directory, index 2, with 8 bytes to each entry.
    if (!count || *count < 3) return std::nullopt;
    const auto resources = optional.u32(directories + 2 * 8);
    if (!resources || *resources == 0) return std::nullopt;

    const std::size_t sections = std::min<std::size_t>(*section_count, MAX_SECTIONS);
    const Bytes table = at(optional_at + *optional_size, sections * 40);
    for (std::size_t i = 0; i < sections; ++i) {
      const std::size_t base = i * 40;
      const auto virtual_size = table.u32(base + 8);
      const auto address = table.u32(base + 12);
      const auto raw_size = table.u32(base + 16);
      const auto raw_offset = table.u32(base + 20);
      if (!virtual_size || !address || !raw_size || !raw_offset) return std::nullopt;
      sections_.push_back({*address, std::max(*virtual_size, *raw_size), *raw_size, *raw_offset});
    }
    return resources;
  }

 private:
  const ReadAt& read_;
  std::vector<Section> sections_;
};

// One entry of a resource directory: its id (or name offset) and where it points.
struct Entry {
  std::uint32_t name = 0;
  std::uint32_t target = 0;
};

// The entries of the directory at `offset` into the resource section.
std::vector<Entry> directory_entries(const ImageReader& image, std::uint64_t section,
                                     std::uint32_t offset) {
  const Bytes head = image.at(section + offset, 16);
  const auto named = head.u16(12);
  const auto numbered = head.u16(14);
  if (!named || !numbered) return {};
  const std::size_t count = std::size_t{*named} + *numbered;
  const Bytes list = image.at(section + offset + 16, count * 8);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const auto name = list.u32(i * 8);
    const auto target = list.u32(i * 8 + 4);
    // A list cut short keeps the entries read so far.
    if (!name || !target) break;
    entries.push_back({*name, *target});
  }
  return entries;
}

// Each argument packs two 16-bit parts: 0x0001000F and 0 give 1, 15, 0, 0, shown as "1.15"; all
// zeros still give "0.0".
std::string version_text(std::uint32_t high, std::uint32_t low) {
  std::array<std::uint32_t, 4> parts{high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF};
  std::size_t shown = 4;
  while (shown > 2 && parts[shown - 1] == 0)
    --shown;
  std::string text;
  for (std::size_t i = 0; i < shown; ++i)
    text += (i > 0 ? "." : "") + std::to_string(parts[i]);
  return text;
}

}  // namespace

std::optional<std::string> exe_file_version(const ReadAt& read) {
  ImageReader image(read);
  const auto resources = image.read_headers();
  if (!resources) return std::nullopt;
  // Directory offsets below count from here, the start of the resource directory; 16 bytes cover
  // its header.
  const auto section = image.offset_of(*resources, 16);
  if (!section) return std::nullopt;

  // Type, then name, then language: the first version resource of any name and language.
  std::uint32_t offset = 0;
  // Level 0 picks the type, level 1 takes the first name. Both must point to a further directory,
  // marked by the high bit, which is masked off to get the offset.
  for (int level = 0; level < 2; ++level) {
    const auto entries = directory_entries(image, *section, offset);
    const Entry* chosen = nullptr;
    for (const Entry& entry : entries) {
      if (level == 1 || entry.name == RESOURCE_TYPE_VERSION) {
        chosen = &entry;
        break;
      }
    }
    if (chosen == nullptr || (chosen->target & SUBDIRECTORY_FLAG) == 0) return std::nullopt;
    offset = chosen->target & ~SUBDIRECTORY_FLAG;
  }
  const auto languages = directory_entries(image, *section, offset);
  if (languages.empty() || (languages.front().target & SUBDIRECTORY_FLAG) != 0) return std::nullopt;
  // Unlike the directory offsets, the data entry holds an image address, so it goes through the
  // section table again.
  const Bytes data_entry = image.at(*section + languages.front().target, 8);
  const auto address = data_entry.u32(0);
  const auto size = data_entry.u32(4);
  if (!address || !size) return std::nullopt;
  const std::uint32_t length = std::min(*size, MAX_VERSION_RESOURCE);
  const auto at = image.offset_of(*address, length);
  if (!at) return std::nullopt;

  // VS_VERSIONINFO: a header and its key, then the fixed information on a 4-byte boundary.
  const Bytes info = image.at(*at, length);
  // Needing 52 bytes, the size of the fixed block, makes the reads at i + 8 and i + 12 certain to
  // succeed, so they are dereferenced unchecked.
  for (std::size_t i = 0; i + 52 <= info.size(); i += 4) {
    if (info.u32(i) != FIXED_INFO_SIGNATURE) continue;
    return version_text(*info.u32(i + 8), *info.u32(i + 12));
  }
  return std::nullopt;
}

std::optional<std::string> exe_file_version(const std::filesystem::path& exe) {
  std::ifstream in(exe, std::ios::binary);
  if (!in) return std::nullopt;
  const ReadAt read = [&in](std::uint64_t offset, std::size_t size) {
    std::string data;
    // A read that reached the end leaves the stream's failure bits set, and later seeks would fail
    // without this.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) return data;
    data.resize(size);
    in.read(data.data(), static_cast<std::streamsize>(size));
    // Shrinks to the bytes that arrived, which is how `Bytes` learns that the file ran short.
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
  };
  return exe_file_version(read);
}

}  // namespace hvk
