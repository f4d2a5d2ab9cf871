#pragma once

// The records an operation answers with when an area refused its work ({"ok": false, "error",
// "kind"}) or the user cancelled it. Every operation that can be refused answers through here.

#include <string_view>
#include <utility>

#include "backend/core/json.hpp"
#include "backend/core/outcome.hpp"

namespace hvk {

inline json refusal_record(FailureKind kind, std::string_view error) {
  return json{{"ok", false}, {"error", error}, {"kind", to_string(kind)}};
}

inline json refusal_record(const Failure& failure) {
  return refusal_record(failure.kind, failure.error);
}

// The record of a choice the user cancelled in a dialog: {"ok": false, "canceled": true}.
inline json canceled_record() {
  return json{{"ok", false}, {"canceled", true}};
}

// The refusal record, or what `write` makes of the result.
template <typename T, typename Write>
json outcome_record(const Outcome<T>& outcome, Write&& write) {
  if (!outcome) return refusal_record(outcome.failure());
  return std::forward<Write>(write)(*outcome);
}

// A service's document as the page receives it, or the refusal when there was none. The service's
// own refusal ("ok" false) is marked "refused" unless it names a kind.
inline json answer_record(const Outcome<json>& answer) {
  return outcome_record(answer, [](const json& document) {
    if (!document.is_object() || member(document, "ok") != false || document.contains("kind"))
      return document;
    json marked = document;
    marked["kind"] = to_string(FailureKind::DENIED);
    return marked;
  });
}

}  // namespace hvk
