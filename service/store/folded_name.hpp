#pragma once

// How the store keeps user names unique and finds them: ASCII letters lower-cased and nothing
// else folded, whatever the database's own lower() would do (its locale may fold look-alikes from
// other scripts onto a name). Which names may exist at all is the domain's rule.

#include <string>
#include <string_view>

#include "backend/core/text.hpp"

namespace hvk::service {

inline std::string folded_name(std::string_view name) {
  return ascii_lower(name);
}

}  // namespace hvk::service
