#pragma once

// PCRE2 patterns over UTF-8 text with Unicode semantics (\d, \s, \w and \b know every script).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hvk {

class Regex {
 public:
  struct Match {
    std::size_t begin;
    std::size_t end;
  };

  // Throws std::invalid_argument when the pattern does not compile.
  explicit Regex(std::string_view pattern, bool caseless = false);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // The leftmost match in `text`; invalid UTF-8 never matches.
  std::optional<Match> search(std::string_view text) const;
  bool found_in(std::string_view text) const { return search(text).has_value(); }

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace hvk
