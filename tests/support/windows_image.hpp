/*
 * Builds Windows executable images in memory, byte by byte, from a small description of their
 * shape. Fixed-offset little-endian writers fill a header block and a separate resource block,
 * which are joined at the end. Two kinds of offset meet here: tree links count from the start of
 * the resource block, while the data entry holds an address in the loaded image. Sizes go into the
 * headers last, once the resource block has its final length.
 */
#pragma once

#include <cstdint>
#include <string>

namespace hvk::test {

// A minimal Windows executable: headers, one ".rsrc" section and, when asked, a version resource
// with the given file version.
struct ImageShape {
  bool pe32_plus = true;
  // 16 is the resource type for version information; another number leaves the same data filed
  // under a type that a version lookup does not ask for.
  std::uint16_t resource_type = 16;
  std::uint16_t version[4] = {1, 15, 0, 0};
  // Moves the version data's address out of the section.
  bool stray_data_address = false;
};

inline void put16(std::string& out, std::size_t at, std::uint32_t value) {
  // Growing with zeros lets callers write fields in any order and leave gaps that read as zero.
  if (out.size() < at + 2) out.resize(at + 2, '\0');
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(std::string& out, std::size_t at, std::uint32_t value) {
  put16(out, at, value & 0xFFFF);
  put16(out, at + 2, value >> 16);
}

inline std::string make_image(const ImageShape& shape) {
  constexpr std::uint32_t PE = 64;
  constexpr std::uint32_t RAW = 0x200;
  constexpr std::uint32_t ADDRESS = 0x1000;
  // The 32-bit and 64-bit optional headers differ in length, so the directory table starts at 96
  // or 112 and the section header moves with it.
  const std::uint32_t optional_size = shape.pe32_plus ? 240 : 224;
  const std::uint32_t directories = shape.pe32_plus ? 112 : 96;
  std::string out(RAW, '\0');
  put16(out, 0, 0x5A4D);
  put32(out, 0x3C, PE);
  put32(out, PE, 0x00004550);
  put16(out, PE + 4, shape.pe32_plus ? 0x8664 : 0x14C);
  put16(out, PE + 6, 1);
  put16(out, PE + 20, optional_size);
  const std::uint32_t optional = PE + 24;
  put16(out, optional, shape.pe32_plus ? 0x20B : 0x10B);
  put32(out, optional + directories - 4, 16);
  // Each directory entry takes 8 bytes, so +16 is the third one, the resource table; its size
  // follows at +20.
  put32(out, optional + directories + 16, ADDRESS);

  // The resource tree: type, name and language directories, a data entry, then the data.
  std::string rsrc;
  const auto directory = [&](std::uint32_t at, std::uint32_t id, std::uint32_t target) {
    put16(rsrc, at + 14, 1);
    put32(rsrc, at + 16, id);
    put32(rsrc, at + 20, target);
  };
  // The high bit marks a link to another directory. One directory is a 16-byte header plus one
  // 8-byte entry, hence the steps 0x00, 0x18, 0x30 and 0x48.
  directory(0x00, shape.resource_type, 0x80000000 | 0x18);
  directory(0x18, 1, 0x80000000 | 0x30);
  directory(0x30, 0x409, 0x48);
  const std::uint32_t data = 0x58;
  const std::string key = "VS_VERSION_INFO";
  put16(rsrc, data + 2, 52);
  for (std::size_t i = 0; i < key.size(); ++i)
    put16(rsrc, data + 6 + 2 * i, static_cast<unsigned char>(key[i]));
  // 6 bytes of header and 32 of UTF-16 key with its terminator make 38, padded to 40 for 4-byte
  // alignment.
  const std::uint32_t fixed = data + 40;
  put32(rsrc, fixed, 0xFEEF04BD);
  put32(rsrc, fixed + 4, 0x00010000);
  // Two parts share each word, the first in the high half: 1.15 becomes 0x0001000F.
  put32(rsrc, fixed + 8, (std::uint32_t{shape.version[0]} << 16) | shape.version[1]);
  put32(rsrc, fixed + 12, (std::uint32_t{shape.version[2]} << 16) | shape.version[3]);
  put32(rsrc, fixed + 16, 0x00090000);  // the product version, which is not the one shown
  const std::uint32_t length = fixed + 52 - data;
  put16(rsrc, data, length);
  put32(rsrc, 0x48, (shape.stray_data_address ? 0x9000 : ADDRESS) + data);
  put32(rsrc, 0x4C, length);
  rsrc.resize(0x200, '\0');

  const std::uint32_t section = optional + optional_size;
  out.replace(section, 5, ".rsrc");
  put32(out, section + 8, static_cast<std::uint32_t>(rsrc.size()));
  put32(out, section + 12, ADDRESS);
  put32(out, section + 16, static_cast<std::uint32_t>(rsrc.size()));
  put32(out, section + 20, RAW);
  put32(out, optional + directories + 20, static_cast<std::uint32_t>(rsrc.size()));
  // The headers were sized to exactly RAW bytes, so the resource block lands at the file offset
  // its section header names.
  return out + rsrc;
}

}  // namespace hvk::test
