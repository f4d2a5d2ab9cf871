/*
 * Checks the two limits put on a settings update, nesting depth and written size, and the size
 * counter behind the second. The counter is compared with the real file text, and the refusal
 * check is run over a table of current settings, updates and expected messages, where an empty
 * message means the update is accepted.
 */
#include "backend/settings/config_limits.hpp"

#include <gtest/gtest.h>

#include "backend/settings/config.hpp"

namespace hvk {
namespace {

// Wraps the inner value in one array per level, so nested(2) is [[1]] and nested(0) is the value
// itself.
json nested(std::size_t levels, json inside = 1) {
  json value = std::move(inside);
  for (std::size_t i = 0; i < levels; ++i)
    value = json::array({std::move(value)});
  return value;
}

TEST(ConfigLimits, WrittenSizeIsTheSizeOfTheFileForm) {
  const json values[] = {
      default_config("/home/player"),
      json::object(),
      json::array(),
      nested(5),
      json{{"text", "引号\" 反斜杠\\ 换行\n 控制\x01 制表\t"},
           {"n", -1.5},
           {"b", false},
           {"z", nullptr}},
      json{{"list", {1, json::object(), json::array(), {{"k", "v"}}}}},
  };
  // The limit of 1 << 30 is far above these sizes, so the full count is compared, escapes and
  // indentation included.
  for (const json& value : values)
    EXPECT_EQ(written_size(value, 0, 1 << 30), dump_file(value).size()) << value.dump();
  // Counting stops once the limit is passed and gives limit + 1, here 101, although the string
  // alone has 1000 characters.
  EXPECT_EQ(written_size(nested(30, std::string(1000, 'x')), 0, 100), 101u);
}

TEST(ConfigLimits, RefusesDeepValuesAndOversizedFiles) {
  // Eight levels inside the page's array of numbers: about 20 bytes a number once indented.
  json wide = json::array();
  for (int i = 0; i < 60'000; ++i)
    wide.push_back(1);
  json oversized = default_config("/home/player");
  // 2 MiB, so the current settings are already over the 1 MiB limit before any update.
  oversized["filler"] = std::string(2 << 20, 'x');

  struct Case {
    const char* name;
    json current;
    json updates;
    std::optional<std::string> refusal;
  };
  // Eight levels pass and nine are refused, with the message naming the offending key even when a
  // harmless one comes first. An update that is no object is not refused here, whatever its depth.
  // The wide array adds one level to nested(7), so it passes the depth rule and fails on size:
  // about 120 KB compact, but some 1.2 MB indented. Settings already too big may still change as
  // long as they do not grow.
  const Case cases[] = {
      {"ordinary",
       default_config("/home/player"),
       {{"close_behavior", "exit"}, {"window", {{"width", 1}}}},
       {}},
      {"not an object", default_config("/home/player"), json::array({nested(40)}), {}},
      {"eight levels", default_config("/home/player"), {{"appearance", nested(8)}}, {}},
      {"nine levels",
       default_config("/home/player"),
       {{"close_behavior", "x"}, {"appearance", nested(9)}},
       "设置项 appearance 嵌套过深（最多 8 层），未保存"},
      {"sixty levels",
       default_config("/home/player"),
       {{"x", nested(60)}},
       "设置项 x 嵌套过深（最多 8 层），未保存"},
      {"amplified by indentation",
       default_config("/home/player"),
       {{"x", nested(7, wide)}},
       "设置内容过大（写入后超过 1 MiB），未保存"},
      {"merged into a record",
       default_config("/home/player"),
       {{"window", {{"big", std::string(1 << 20, 'y')}}}},
       "设置内容过大（写入后超过 1 MiB），未保存"},
      {"oversized file, change that does not grow it",
       oversized,
       {{"fullscreen_tutorial_seen", true}},
       {}},
      {"oversized file, change that shrinks it", oversized, {{"filler", ""}}, {}},
      {"oversized file, change that grows it",
       oversized,
       {{"more", "z"}},
       "设置内容过大（写入后超过 1 MiB），未保存"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(config_update_refusal(c.current, c.updates), c.refusal);
  }
}

}  // namespace
}  // namespace hvk
