#pragma once

// The failures of a run of independent steps, such as deleting chosen files: one text for the
// user, the steps' texts joined by "；", and the kind of the first, which the record carries.

#include <string>
#include <string_view>

#include "backend/core/failure_kind.hpp"

namespace hvk {

class FailureList {
 public:
  void add(FailureKind kind, std::string_view text) {
    if (text_.empty()) {
      kind_ = kind;
    } else {
      text_ += "；";
    }
    text_ += text;
  }

  bool empty() const { return text_.empty(); }
  FailureKind kind() const { return kind_; }
  std::string take_text() { return std::move(text_); }

 private:
  std::string text_;
  FailureKind kind_ = FailureKind::UNKNOWN;
};

}  // namespace hvk
