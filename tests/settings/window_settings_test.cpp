/*
 * Checks how a window size is read from a JSON record of any shape, with 1280 by 800 as the
 * fallback.
 */
#include "backend/settings/window_settings.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

TEST(WindowSize, ReadsTheWindowRecordLoosely) {
  struct Case {
    json record;
    WindowSize size;
  };
  // Empty values (0, false, null, "") replace only their own side, so " 1500 " with a null height
  // gives 1500 by 800. An unreadable side such as "1024.5" discards both, even a good height of
  // 700, whereas the number 1024.7 is cut to 1024.
  const Case cases[] = {
      {json{{"width", "1024"}, {"height", 700}}, {1024, 700}},
      {json{{"width", 0}}, {1280, 800}},
      {json{{"width", 1024.7}, {"height", 700}}, {1024, 700}},
      {json{{"width", "宽"}, {"height", 700}}, {1280, 800}},
      {json{{"width", "1024.5"}, {"height", 700}}, {1280, 800}},
      {json{{"width", " 1500 "}, {"height", nullptr}}, {1500, 800}},
      {json{{"width", false}, {"height", ""}}, {1280, 800}},
      {json{{"width", json::array({1})}, {"height", 700}}, {1280, 800}},
      {json{{"height", 900}}, {1280, 900}},
      {json::object(), {1280, 800}},
      {json(), {1280, 800}},
      {json("1024x700"), {1280, 800}},
      {json::array({1024, 700}), {1280, 800}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_size_from(c.record), c.size) << c.record.dump();
}

}  // namespace
}  // namespace hvk
