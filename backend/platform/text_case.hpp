#pragma once

#include <string>
#include <string_view>

namespace hvk::platform {

// UTF-8 text with every letter in lower case by the Unicode simple case mapping. Bytes that are
// not valid UTF-8 pass unchanged.
std::string lower_case(std::string_view text);

}  // namespace hvk::platform
