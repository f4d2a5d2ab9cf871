/*
 * Stores and returns one profile per user. put() bounds the raw body, parses it, checks both parts
 * and saves the mod list as JSON text; get() parses that text back into a list. Nothing is written
 * until every check has passed, so a refused upload leaves the earlier profile as it was.
 */
#include "service/domain/profiles.hpp"

#include "backend/core/text.hpp"
#include "service/domain/input_rules.hpp"
#include "service/domain/refusal.hpp"

namespace hvk::service {
namespace {

// Only the three fields Halvik sends are kept, each checked.
json checked_mods(const json& mods) {
  // No list counts as an empty one. As put() replaces the whole profile, leaving "mods" out clears
  // the list saved before.
  if (mods.is_null()) return json::array();
  if (!mods.is_array()) throw Refusal(RefusalKind::BAD_INPUT, "mods 应为列表");
  if (mods.size() > MAX_PROFILE_MODS)
    throw Refusal(RefusalKind::TOO_LARGE,
                  "模组列表太长，最多 " + std::to_string(MAX_PROFILE_MODS) + " 项");
  json out = json::array();
  // Each entry is rebuilt from its checked fields, so other keys are dropped; one bad entry
  // refuses the entire upload.
  for (const json& entry : mods) {
    if (!entry.is_object()) throw Refusal(RefusalKind::BAD_INPUT, "mods 的每一项应为对象");
    const std::string kind = text_field(entry, "kind");
    if (kind != "mod" && kind != "map")
      throw Refusal(RefusalKind::BAD_INPUT, "类型必须是 mod 或 map");
    out.push_back({{"title", bounded_text(text_field(entry, "title"), 200, "模组标题")},
                   {"url", bounded_text(text_field(entry, "url"), 2048, "下载地址")},
                   {"kind", kind}});
  }
  return out;
}

[[noreturn]] void too_large() {
  throw Refusal(RefusalKind::TOO_LARGE, "玩家资料太大，上限为 1 MB");
}

}  // namespace

json Profiles::put(const UserRecord& user, std::string_view text) {
  // Tested before parsing, so an oversized body costs no parse.
  if (text.size() > MAX_PROFILE_BYTES) too_large();
  const json body = body_object(text);
  // The identity file is the game's own file and is kept byte for byte.
  const std::string preferences = text_field(body, "preferences_xml");
  if (!is_valid_utf8(preferences)) throw Refusal(RefusalKind::BAD_INPUT, "身份文件含有无效字符");
  const json mods = checked_mods(member(body, "mods"));
  const std::string mods_json = dump_line(mods);
  // The two stored parts share one bound: 700 KiB of preferences with 400 KiB of mods is refused,
  // though either alone would fit.
  if (preferences.size() + mods_json.size() > MAX_PROFILE_BYTES) too_large();
  const std::int64_t now = clock_();
  storage_.put_profile(user.id, {preferences, mods_json, now});
  return {{"ok", true}, {"updated_at", time_text(now)}, {"mods", mods.size()}};
}

json Profiles::get(const UserRecord& user) {
  const auto profile = storage_.get_profile(user.id);
  // A user without a profile gets the same keys with empty values, not a Refusal.
  if (!profile)
    return {{"ok", true}, {"preferences_xml", ""}, {"mods", json::array()}, {"updated_at", ""}};
  return {{"ok", true},
          {"preferences_xml", profile->preferences_xml},
          {"mods", parse_json_or_discarded(profile->mods_json)},
          {"updated_at", time_text(profile->updated_at)}};
}

}  // namespace hvk::service
