/*
 * Compiles a pattern once with PCRE2 and then searches texts with it. The constructor leaves the
 * compiled code in Compiled, or throws with PCRE2's own message, and search() runs that code
 * against a text and returns byte offsets, not character counts.
 */
#include "backend/core/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace hvk {

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  ~Compiled() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, bool caseless) : compiled_(std::make_unique<Compiled>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  const std::uint32_t options = PCRE2_UTF | PCRE2_UCP | (caseless ? PCRE2_CASELESS : 0u);
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  options, &error, &offset, nullptr);
  if (compiled_->code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::invalid_argument(std::string("bad pattern: ") + reinterpret_cast<char*>(message));
  }
  // The result can be ignored: without JIT code pcre2_match uses its interpreter, which is slower
  // but finds the same match.
  pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE);
}

// Defaulted here because unique_ptr can delete Compiled only where that type is complete.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::search(std::string_view text) const {
  // Match data is per call, so one compiled pattern serves every thread.
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(compiled_->code, nullptr), &pcre2_match_data_free);
  if (!data) return std::nullopt;
  const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                             text.size(), 0, 0, data.get(), nullptr);
  // Negative codes cover a plain miss as well as errors such as invalid UTF-8.
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  return Match{ovector[0], ovector[1]};
}

}  // namespace hvk
