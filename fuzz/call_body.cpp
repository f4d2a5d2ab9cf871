// Page call bodies: the text is parsed as the transport parses it and bound by an operation table
// whose operations take typed, defaulted and keyword-only parameters read the loose way. Any body
// ends in a result or a readable failure, and nothing deep is ever kept.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

#include "backend/bridge/operation_table.hpp"
#include "backend/core/json.hpp"
#include "fuzz/support/fuzz_support.hpp"

namespace {

using hvk::json;

hvk::OperationTable make_table() {
  hvk::OperationTable table;
  table.add("add_numbers", {"a", {"b", 0}}, [](const hvk::CallArgs& args) {
    return json{hvk::whole_number(args[0]).value_or(0), hvk::whole_number(args[1]).value_or(0)};
  });
  table.add("set_flag", {"name", {"enabled", false}}, [](const hvk::CallArgs& args) {
    return json{{"name", hvk::as_text(args[0])}, {"enabled", hvk::truthy(args[1])}};
  });
  table.add("read_record", {"record"},
            [](const hvk::CallArgs& args) {
              json out = json::object();
              out["title"] = hvk::as_text(hvk::member(args[0], "title"), "None");
              out["page"] = hvk::whole_number(hvk::member(args[0], "page")).value_or(1);
              out["verbose"] = hvk::truthy(args.named["verbose"]);
              return out;
            },
            {{"verbose", false}});
  table.add("keep_value", {{"value", nullptr}}, [](const hvk::CallArgs& args) {
    return json{{"kept", args[0]}};
  });
  table.add("no_arguments", {}, [](const hvk::CallArgs&) { return json("done"); });
  return table;
}

constexpr const char* NAMES[] = {"add_numbers", "set_flag",     "read_record",
                                 "keep_value",  "no_arguments", "not_offered"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hvk::fuzz;
  static const hvk::OperationTable table = make_table();
  if (size == 0) return 0;
  const std::string name = NAMES[data[0] % std::size(NAMES)];
  const std::string_view body = bytes_text(data + 1, size - 1);

  const json args = hvk::parse_json_or_discarded(body);
  if (args.is_discarded()) return 0;
  require(json_depth(args) <= hvk::MAX_JSON_DEPTH, "a parsed call body is never deep", body);

  try {
    const json result = table.call(name, args);
    require(json_depth(result) <= hvk::MAX_JSON_DEPTH + 2, "a result is never deep", body);
    // The transport writes every result as one line.
    (void)hvk::dump_line(result);
  } catch (const hvk::UnknownOperation&) {
    require(name == "not_offered", "only an unknown name is unknown", name);
  } catch (const std::exception& e) {
    // A failure reaches the page as its text, so the text must be writable as JSON.
    (void)hvk::dump_line(json{{"error", e.what()}});
  }
  return 0;
}
