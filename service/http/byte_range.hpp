#pragma once

// The part of a file a download answers with, chosen from the request's Range header and the
// file's size. Only one range in bytes is honoured (first-last, first-, -suffix); several ranges,
// other units and anything malformed ask for the whole file, so an answer is never larger than the
// file and never built from pieces. Pure: no I/O, never throws, the result always lies in the file.

#include <cstdint>
#include <string>
#include <string_view>

namespace hvk::service {

struct ByteSpan {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

struct RangeChoice {
  enum class Kind {
    WHOLE,          // 200: the whole file (no header, or one that is ignored)
    PART,           // 206: `span`, at least one byte, inside the file
    UNSATISFIABLE,  // 416: one well-formed range that selects no byte of the file
  };
  Kind kind = Kind::WHOLE;
  // The bytes to send: the whole file for WHOLE, nothing for UNSATISFIABLE.
  ByteSpan span;
};

// `header` is the Range header's value; an empty one is the same as none.
RangeChoice choose_range(std::string_view header, std::uint64_t size);

// The Content-Range value of a 206 answer: "bytes first-last/size".
std::string content_range(const ByteSpan& span, std::uint64_t size);

// The Content-Range value of a 416 answer: "bytes */size".
std::string unsatisfied_range(std::uint64_t size);

}  // namespace hvk::service
