#pragma once

// What the page's tunnel panel does: show and edit the settings kept in the configuration's "frp"
// record, and start, stop and query the client through the manager with those settings.

#include "backend/core/json.hpp"
#include "backend/settings/config.hpp"
#include "backend/settings/tunnel_settings.hpp"
#include "backend/tunnel/frp_config.hpp"
#include "backend/tunnel/frp_manager.hpp"

namespace hvk {

class TunnelControl {
 public:
  TunnelControl(Config& config, FrpManager& manager) : config_(config), manager_(manager) {}

  // The settings with defaults filled in; throws FrpSettingsError for a port that cannot be read.
  FrpConfig get_frp_config() const { return read_frp_config(); }
  // Applies the known keys of the page's `updates` (loose values, read as the stored record reads
  // them) in a fixed order and saves; the settings afterwards. A refused value drops the whole
  // edit.
  Outcome<FrpConfig> set_frp_config(const json& updates);
  // The manager's answers, unchanged; success also remembers `enabled`.
  Outcome<FrpStart> start_frp();
  Outcome<FrpStop> stop_frp();
  // The status as of now; `started_at` is left at 0.
  FrpStatus get_frp_status();

 private:
  FrpConfig read_frp_config() const;
  void remember_enabled(bool enabled);

  Config& config_;
  FrpManager& manager_;
};

}  // namespace hvk
