#pragma once

// The page's script API: every operation registered once with its parameter names, called with
// positional JSON arguments.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/core/json.hpp"
#include "backend/core/operation_error.hpp"

namespace hvk {

// A call of an operation the table does not hold.
class UnknownOperation : public OperationError {
 public:
  using OperationError::OperationError;
};

struct Param {
  std::string name;
  // Absent for a required parameter.
  std::optional<json> fallback = std::nullopt;

  Param(const char* n) : name(n) {}  // NOLINT: a bare name reads best at registration
  Param(const char* n, json value) : name(n), fallback(std::move(value)) {}
};

// The bound arguments of one call: `positional` has exactly one value per declared parameter;
// `named` holds the keyword-only arguments that were passed.
struct CallArgs {
  json positional = json::array();
  json named = json::object();

  const json& operator[](std::size_t i) const { return positional.at(i); }
};

// An answer already in the page's wire form (`dump_line`): for answers so large that building a
// JSON tree first would cost more than the work behind them.
struct WireAnswer {
  std::string text;
};

class OperationTable {
 public:
  using Handler = std::function<json(const CallArgs&)>;
  using WireHandler = std::function<WireAnswer(const CallArgs&)>;

  // Registers an operation. `keyword_only` names parameters that can be passed only by name; they
  // are not listed. Names beginning with "_" are refused: nothing private is ever offered.
  void add(std::string name, std::vector<Param> params, Handler handler,
           std::vector<Param> keyword_only = {});

  // Registers an operation whose handler writes its answer in the wire form itself.
  void add_wire(std::string name, std::vector<Param> params, WireHandler handler);

  bool contains(const std::string& name) const { return operations_.contains(name); }

  // Binds `args` (a JSON array, or {"args": [...], "kwargs": {...}}) and runs the operation.
  // Throws UnknownOperation, OperationError for bad arguments, or whatever the handler throws.
  json call(const std::string& name, const json& args) const;

  // As call(), with the answer in the wire form the page receives.
  std::string call_wire(const std::string& name, const json& args) const;

  // [{"func": name, "params": [names]}, ...] in code-point order of the names.
  json operation_list() const;

 private:
  struct Operation {
    std::vector<Param> params;
    std::vector<Param> keyword_only;
    Handler handler;  // exactly one of the two is set
    WireHandler wire_handler;
  };
  struct BoundCall {
    const Operation& op;
    CallArgs args;
  };

  void insert(std::string name, Operation op);
  BoundCall bind(const std::string& name, const json& args) const;
  // std::map over std::string orders by bytes, which for UTF-8 is code-point order.
  std::map<std::string, Operation> operations_;
};

}  // namespace hvk
