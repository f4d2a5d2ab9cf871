#pragma once

// What an area's action gives back when it may refuse: its result, or the reason it did not do
// the work, in the words the page shows. A refusal is an expected answer, not a fault: it is
// returned, never thrown.

#include <string>
#include <utility>
#include <variant>

#include "backend/core/failure_kind.hpp"

namespace hvk {

struct Failure {
  FailureKind kind;
  std::string error;
};

// The result of an action that has nothing to give back but its success.
struct Done {};

template <typename T = Done>
class Outcome {
 public:
  Outcome(T value) : state_(std::move(value)) {}            // NOLINT: returned as is
  Outcome(Failure failure) : state_(std::move(failure)) {}  // NOLINT: returned as is

  explicit operator bool() const { return std::holds_alternative<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  const Failure& failure() const { return std::get<Failure>(state_); }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace hvk
