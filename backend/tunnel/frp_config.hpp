#pragma once

// The tunnel settings as one plain value, and the client configuration file made from them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/core/json.hpp"
#include "backend/settings/tunnel_settings.hpp"

namespace hvk {

// The tunnel settings with the client's configuration file made from them.
struct FrpConfig : TunnelSettings {
  // The client's configuration file: TOML in the layout of frp 0.50 and later, lines ended by
  // `line_end` (the system's text line end unless told otherwise), one after the last line.
  std::string to_ini(std::string_view line_end) const;
  std::string to_ini() const;

  // The nine fields in order, as the page sees them.
  json to_json() const;

  bool operator==(const FrpConfig&) const = default;
};

// The refusal of a port outside 1..65535, naming its setting ("server_port" or "local_port");
// nothing for a port in range.
std::optional<std::string> port_refusal(std::string_view setting, std::int64_t port);

// `value` as a TOML basic string: quoted, with quotes, backslashes and control characters
// escaped; invalid UTF-8 becomes U+FFFD so the file always parses.
std::string toml_basic_string(std::string_view value);

}  // namespace hvk
