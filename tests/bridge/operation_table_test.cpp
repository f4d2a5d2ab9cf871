/*
 * Checks how an operation table registers, lists and calls operations. Most tests start from
 * sample_table, whose handlers echo their bound arguments, so an expected value shows directly
 * what the binding step produced. A call goes in as a JSON array or as an object with "args" or
 * "kwargs", is matched against the declared parameters, and comes back as JSON through call or as
 * text through call_wire. Each test builds its own table, so registrations do not leak between
 * them.
 */
#include "backend/bridge/operation_table.hpp"

#include <gtest/gtest.h>

namespace hvk {
namespace {

OperationTable sample_table() {
  OperationTable table;
  const auto echo = [](const CallArgs& a) {
    return json{{"args", a.positional}, {"named", a.named}};
  };
  // A bare name is a required parameter, while Param with a value is optional: one argument is
  // enough here, and three are the most accepted.
  table.add("search_mods", {"keyword", Param("page", 1), Param("pages", 3)}, echo);
  table.add("get_config", {}, echo);
  // The list after the handler holds parameters that can be given only by name.
  table.add("set_account_config", {}, echo,
            {Param("base_url", nullptr), Param("timeout", nullptr)});
  // Zeta and éclair test the sort order: capital Z comes before the lowercase ASCII letters and é
  // after them.
  table.add("Zeta", {}, echo);
  table.add("éclair", {}, echo);
  return table;
}

TEST(OperationTable, ListIsSortedByCodePointWithParamsAndAsciiJson) {
  const json list = sample_table().operation_list();
  EXPECT_EQ(
      dump_line(list, true),
      R"([{"func": "Zeta", "params": []}, {"func": "get_config", "params": []}, )"
      R"({"func": "search_mods", "params": ["keyword", "page", "pages"]}, )"
      R"({"func": "set_account_config", "params": []}, {"func": "\u00e9clair", "params": []}])");
}

TEST(OperationTable, PrivateNamesCannotBeRegistered) {
  OperationTable table;
  EXPECT_THROW(table.add("_secret", {}, [](const CallArgs&) { return json(); }),
               std::invalid_argument);
  EXPECT_FALSE(table.contains("_secret"));
}

TEST(OperationTable, BindsPositionalArgumentsWithDefaults) {
  const OperationTable table = sample_table();
  struct Case {
    json args;
    json bound;
  };
  // An explicit null counts as given and does not fall back to the default, and "5" stays text
  // because binding converts nothing.
  const Case cases[] = {
      {json::array({"坦克"}), json::array({"坦克", 1, 3})},
      {json::array({"x", 2}), json::array({"x", 2, 3})},
      {json::array({"x", nullptr, "5"}), json::array({"x", nullptr, "5"})},
      {json{{"args", json::array({"x"})}}, json::array({"x", 1, 3})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(table.call("search_mods", c.args)["args"], c.bound);
}

TEST(OperationTable, BadCallsFailLikeUncaughtFailures) {
  const OperationTable table = sample_table();
  EXPECT_THROW(table.call("search_mods", json::array({1, 2, 3, 4})), OperationError);
  EXPECT_THROW(table.call("search_mods", json::array()), OperationError);
  EXPECT_THROW(table.call("search_mods", "text"), OperationError);
  EXPECT_THROW(table.call("nope", json::array()), UnknownOperation);
  EXPECT_THROW(table.call("set_account_config", json::array({"http://x"})), OperationError);
  EXPECT_THROW(table.call("set_account_config", json{{"kwargs", {{"other", 1}}}}), OperationError);
  // Only the wording is checked here; the first expectation of this test already requires that the
  // same call throws.
  try {
    table.call("search_mods", json::array({1, 2, 3, 4}));
  } catch (const OperationError& e) {
    EXPECT_STREQ(e.what(), "search_mods() takes 3 positional arguments but 4 were given");
  }
}

// An operation that writes its own wire text binds like any other, and reads the same through
// either door.
TEST(OperationTable, WireAnswersBindAndReadLikeJsonAnswers) {
  OperationTable table = sample_table();
  table.add_wire("list_saves", {Param("n", 2)}, [](const CallArgs& a) {
    return WireAnswer{R"({"n": )" + dump_line(a[0]) + R"(, "名": "存档"})"};
  });
  EXPECT_EQ(table.call_wire("list_saves", json::array()), R"({"n": 2, "名": "存档"})");
  // call turns the handler's text into JSON, so values are compared here rather than spelling.
  EXPECT_EQ(table.call("list_saves", json::array({5})), (json{{"n", 5}, {"名", "存档"}}));
  EXPECT_EQ(table.call_wire("get_config", json::array()), R"({"args": [], "named": {}})");
  EXPECT_THROW(table.call_wire("list_saves", json::array({1, 2})), OperationError);
  EXPECT_THROW(table.call_wire("nope", json::array()), UnknownOperation);
  EXPECT_THROW(table.add_wire("get_config", {}, {}), std::invalid_argument);
}

TEST(OperationTable, KeywordOnlyParametersArePassedByName) {
  const OperationTable table = sample_table();
  EXPECT_EQ(table.call("set_account_config", json::array())["named"],
            (json{{"base_url", nullptr}, {"timeout", nullptr}}));
  // A name left out is still filled with its default, so the handler finds both keys.
  EXPECT_EQ(table.call("set_account_config", json{{"kwargs", {{"timeout", 9}}}})["named"],
            (json{{"timeout", 9}, {"base_url", nullptr}}));
}

}  // namespace
}  // namespace hvk
