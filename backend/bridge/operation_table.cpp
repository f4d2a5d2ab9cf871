/*
 * Stores the page's operations by name and runs them on JSON arguments. An entry holds either a
 * handler that returns a JSON tree or one that returns finished text; call() and call_wire()
 * accept both and convert when the stored handler is of the other sort. Both go through bind()
 * first, which throws on bad arguments before the handler starts, so handlers can index their
 * declared parameters without checking that they are there.
 */
#include "backend/bridge/operation_table.hpp"

#include <algorithm>

namespace hvk {
namespace {

// Used for counts in messages: 1 gives "1 positional argument", 0 and 2 give "0 positional
// arguments" and "2 positional arguments".
std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

void OperationTable::add(std::string name, std::vector<Param> params, Handler handler,
                         std::vector<Param> keyword_only) {
  // The empty wire_handler is what call() and call_wire() test to choose their path, so exactly
  // one handler may be set.
  insert(std::move(name), Operation{.params = std::move(params),
                                    .keyword_only = std::move(keyword_only),
                                    .handler = std::move(handler),
                                    .wire_handler = {}});
}

void OperationTable::add_wire(std::string name, std::vector<Param> params, WireHandler handler) {
  insert(std::move(name), Operation{.params = std::move(params),
                                    .keyword_only = {},
                                    .handler = {},
                                    .wire_handler = std::move(handler)});
}

void OperationTable::insert(std::string name, Operation op) {
  // The empty test must precede front(), which is undefined on an empty string.
  if (name.empty() || name.front() == '_')
    throw std::invalid_argument("operation names must not be private: " + name);
  // emplace does not overwrite, so a repeated name throws and the first registration stays in
  // place.
  if (!operations_.emplace(std::move(name), std::move(op)).second)
    throw std::invalid_argument("operation registered twice");
}

json OperationTable::call(const std::string& name, const json& args) const {
  BoundCall bound = bind(name, args);
  if (bound.op.handler) return bound.op.handler(bound.args);
  // The text is parsed back into a tree, so callers of call() need not know which kind of handler
  // is behind the name.
  return parse_json(bound.op.wire_handler(bound.args).text);
}

std::string OperationTable::call_wire(const std::string& name, const json& args) const {
  BoundCall bound = bind(name, args);
  if (bound.op.wire_handler) return bound.op.wire_handler(bound.args).text;
  return dump_line(bound.op.handler(bound.args));
}

OperationTable::BoundCall OperationTable::bind(const std::string& name, const json& args) const {
  const auto it = operations_.find(name);
  if (it == operations_.end()) throw UnknownOperation("unknown operation: " + name);
  // This reference goes into BoundCall, so the entry must stay in the map until the handler
  // returns. Map nodes do not move when others are inserted.
  const Operation& op = it->second;

  json positional = json::array();
  json named = json::object();
  // An array is all positional. In an object, a missing "args" or "kwargs" counts as empty, and
  // null means no arguments.
  if (args.is_array()) {
    positional = args;
  } else if (args.is_object()) {
    positional = args.value("args", json::array());
    named = args.value("kwargs", json::object());
    if (!positional.is_array() || !named.is_object())
      throw OperationError(name + "() arguments must be a list and an object of names");
  } else if (!args.is_null()) {
    throw OperationError(name + "() arguments must be a JSON array");
  }

  // Refused here because the loop below walks the declared parameters and would silently ignore
  // extra values.
  if (positional.size() > op.params.size())
    throw OperationError(name + "() takes " + plural(op.params.size(), "positional argument") +
                         " but " + std::to_string(positional.size()) + " were given");

  CallArgs bound;
  for (std::size_t i = 0; i < op.params.size(); ++i) {
    // Position decides, not the value: an explicit null counts as given and does not bring in the
    // fallback. With parameters a, b and c = "", the call [1, 2] binds [1, 2, ""].
    if (i < positional.size()) {
      bound.positional.push_back(positional[i]);
    } else if (op.params[i].fallback) {
      bound.positional.push_back(*op.params[i].fallback);
    } else {
      throw OperationError(name + "() missing required argument: '" + op.params[i].name + "'");
    }
  }
  for (const auto& item : named.items()) {
    // Named rather than bound: clang before 16 cannot capture a structured binding.
    const std::string& key = item.key();
    // Names are matched against keyword_only alone, so naming a positional parameter in "kwargs"
    // is refused as unexpected.
    const bool known = std::any_of(op.keyword_only.begin(), op.keyword_only.end(),
                                   [&](const Param& p) { return p.name == key; });
    if (!known) throw OperationError(name + "() got an unexpected keyword argument '" + key + "'");
    bound.named[key] = item.value();
  }
  // Filling the gaps here means that each keyword-only name is present in bound.named, which
  // handlers rely on when they index it.
  for (const Param& p : op.keyword_only) {
    if (bound.named.contains(p.name)) continue;
    if (!p.fallback)
      throw OperationError(name + "() missing required keyword argument: '" + p.name + "'");
    bound.named[p.name] = *p.fallback;
  }
  return BoundCall{op, std::move(bound)};
}

json OperationTable::operation_list() const {
  json list = json::array();
  for (const auto& [name, op] : operations_) {
    json params = json::array();
    // Fallbacks are not listed, so the page cannot tell from this which parameters are optional.
    for (const Param& p : op.params)
      params.push_back(p.name);
    list.push_back(json{{"func", name}, {"params", std::move(params)}});
  }
  return list;
}

}  // namespace hvk
