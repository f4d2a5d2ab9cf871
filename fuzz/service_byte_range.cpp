// The Range header of a mod download, as halvik-service reads it: whatever the header and the
// file's size, the answer is the whole file, one piece inside the file, or nothing (416), and
// several ranges are never honoured.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_support.hpp"
#include "service/http/byte_range.hpp"

namespace {

using hvk::fuzz::require;
using hvk::service::choose_range;
using hvk::service::RangeChoice;

bool same(const RangeChoice& a, const RangeChoice& b) {
  return a.kind == b.kind && a.span.first == b.span.first && a.span.length == b.span.length;
}

void check(std::string_view header, std::uint64_t size) {
  const RangeChoice choice = choose_range(header, size);
  switch (choice.kind) {
    case RangeChoice::Kind::WHOLE:
      require(choice.span.first == 0 && choice.span.length == size, "the whole file is all of it",
              header);
      break;
    case RangeChoice::Kind::UNSATISFIABLE:
      require(choice.span.length == 0, "an unsatisfiable range sends nothing", header);
      break;
    case RangeChoice::Kind::PART: {
      require(choice.span.length >= 1, "a piece holds a byte at least", header);
      require(choice.span.first < size && choice.span.length <= size - choice.span.first,
              "a piece lies inside the file", header);
      const std::string field = hvk::service::content_range(choice.span, size);
      require(field == "bytes " + std::to_string(choice.span.first) + "-" +
                           std::to_string(choice.span.first + choice.span.length - 1) + "/" +
                           std::to_string(size),
              "Content-Range names the piece's first and last byte", header);
      // A second range turns any answer into the whole file.
      const std::string two = std::string(header) + ",0-0";
      require(choose_range(two, size).kind == RangeChoice::Kind::WHOLE,
              "several ranges are never honoured", two);
      break;
    }
  }
  const std::string padded = " \t" + std::string(header) + "\t ";
  require(same(choose_range(padded, size), choice), "blanks around the header do not matter",
          header);
}

}  // namespace

// The first eight bytes are the file's size, the rest is the header.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t file_size = 0;
  const std::size_t taken = size < sizeof file_size ? size : sizeof file_size;
  std::memcpy(&file_size, data, taken);
  const std::string_view header = hvk::fuzz::bytes_text(data + taken, size - taken);
  check(header, file_size);
  // Sizes near the header's own numbers, where the edges are.
  check(header, file_size % 1000);
  return 0;
}
