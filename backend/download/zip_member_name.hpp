#pragma once

// The path below the unpacking folder that an archive member's name stands for.

#include <string>
#include <string_view>

namespace hvk {

// The relative path ("a/b/c") that a member name reduces to: drive and leading separators dropped,
// the characters : < > | " ? * replaced by "_", every segment reduced as Windows resolves it
// (trailing dots and blanks dropped; a segment left empty, "." or ".." is dropped). Both "/" and
// "\" separate. Empty when nothing is left.
std::string reduce_member_name(std::string_view name);

}  // namespace hvk
