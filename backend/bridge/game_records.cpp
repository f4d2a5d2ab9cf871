/*
 * Turns game state and the result of ending the game into JSON for the page. Unknown version
 * details go out as null, and the ending record tells full failure, partial failure and success
 * apart.
 */
#include "backend/bridge/game_records.hpp"

#include "backend/bridge/result_record.hpp"
#include "backend/core/path_text.hpp"

namespace hvk {
namespace {

// The separator goes in once text is non-empty, so {"a", "b"} gives "a、b" and an empty list gives
// "".
std::string joined_names(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += "、";
    text += name;
  }
  return text;
}

json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json();
}

}  // namespace

json game_status_record(const GameStatus& status) {
  return json{{"exists", status.exists},
              {"path", path_text(status.exe_path)},
              {"game_dir", path_text(status.game_dir)},
              {"game_root", path_text(status.game_root)}};
}

json game_version_record(const GameVersion& version) {
  return json{{"exists", version.exists},
              {"version", optional_text(version.version)},
              {"modified", optional_text(version.modified)}};
}

json game_ending_record(const GameEnding& ending) {
  // This test must come first: failures with nothing killed are a refusal, while failures beside a
  // kill are a success with a warning. With no failures the answer is ok whatever killed() says.
  if (!ending.failed.empty() && !ending.killed())
    return refusal_record(
        FailureKind::NO_PERMISSION,
        "游戏进程无法结束（可能需要以管理员身份运行启动器）：" + joined_names(ending.failed));
  if (!ending.failed.empty())
    return json{{"ok", true},
                {"killed", true},
                {"warning", "部分游戏进程无法结束：" + joined_names(ending.failed)}};
  return json{{"ok", true}, {"killed", ending.killed()}};
}

}  // namespace hvk
