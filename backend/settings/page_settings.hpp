#pragma once

// The page's settings form: it sends any settings at once; `window` and `appearance` are merged one
// level deep into what is stored, every other key is replaced.

#include "backend/core/json.hpp"
#include "backend/settings/config.hpp"

namespace hvk {

// Applies `updates` (ignored unless an object) and saves.
void apply_page_settings(Config& config, const json& updates);

}  // namespace hvk
