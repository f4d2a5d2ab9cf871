#pragma once

// The per-run secret that every page call must carry. Never logged.

#include <string>
#include <string_view>

namespace hvk {

class AccessToken {
 public:
  // 256 bits from the operating system's CSPRNG, as hexadecimal text.
  static AccessToken generate();
  // A token chosen by the caller (the development server's --token); must not be empty.
  explicit AccessToken(std::string value);

  // Compares in constant time for tokens of equal length.
  bool matches(std::string_view candidate) const;

  // Only for building the page's address; never write it to a log.
  const std::string& reveal() const { return value_; }

 private:
  std::string value_;
};

}  // namespace hvk
