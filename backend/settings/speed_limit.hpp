#pragma once

// The download speed limit as every download reads it.

#include "backend/settings/config.hpp"

namespace hvk {

// Bytes per second (0 for none), from download_speed_limit_kbps: absent, null, false, 0 and ""
// are no limit; a number or a text holding one is taken. Throws when the setting holds anything
// else.
double speed_limit_bps(const Config& config);

}  // namespace hvk
