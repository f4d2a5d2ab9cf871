#include "backend/settings/speed_limit.hpp"

#include <charconv>
#include <stdexcept>

#include "backend/core/json.hpp"
#include "backend/core/text.hpp"

namespace hvk {
namespace {

// A setting read as a number: absent, null, false, 0 and "" are 0; a number or a text holding one
// is taken; anything else cannot be read.
double read_number(const json& value) {
  if (!truthy(value)) return 0.0;
  if (value.is_boolean()) return 1.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    std::string_view text = trim(value.get_ref<const std::string&>());
    if (text.starts_with('+')) text.remove_prefix(1);
    double number = 0.0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, number);
    if (!text.empty() && ec == std::errc() && ptr == end) return number;
  }
  throw std::invalid_argument("could not convert to a number: " + dump_line(value));
}

}  // namespace

double speed_limit_bps(const Config& config) {
  const double kbps = read_number(config.get("download_speed_limit_kbps"));
  return kbps > 0 ? kbps * 1024 : 0.0;
}

}  // namespace hvk
