#pragma once

// The game area's answers as the page reads them.

#include "backend/core/json.hpp"
#include "backend/game/process_control.hpp"
#include "backend/session/game_session.hpp"

namespace hvk {

// {"exists", "path", "game_dir", "game_root"}.
json game_status_record(const GameStatus& status);

// {"exists", "version", "modified"}, null where the game tells nothing.
json game_version_record(const GameVersion& version);

// {"ok": true, "killed"}, with a "warning" when some processes could not be ended; the refusal
// record when none of them could.
json game_ending_record(const GameEnding& ending);

}  // namespace hvk
