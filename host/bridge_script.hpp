#pragma once

#include <string_view>

namespace hvk {

// The page-side half of the bridge (web/bridge.js), built into the program.
std::string_view bridge_script();

}  // namespace hvk
