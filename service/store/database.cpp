/*
 * Turns text columns into plain values: null and empty text both read as 0, while leftover
 * characters or overflow throw, so "12a" is not taken for 12.
 */
#include "service/store/database.hpp"

#include <charconv>
#include <stdexcept>

namespace hvk::service {

std::int64_t as_int(const std::optional<std::string>& column) {
  if (!column || column->empty()) return 0;
  std::int64_t value = 0;
  const auto* end = column->data() + column->size();
  const auto [ptr, ec] = std::from_chars(column->data(), end, value);
  if (ec != std::errc{} || ptr != end) throw std::runtime_error("not a whole number: " + *column);
  return value;
}

std::string as_string(const std::optional<std::string>& column) {
  return column.value_or("");
}

}  // namespace hvk::service
