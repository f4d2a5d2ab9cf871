#pragma once

// What the page's tunnel panel does: show and edit the settings kept in the configuration's "frp"
// record, and start, stop and query the client through the manager with those settings.

#include <stdexcept>

#include "backend/core/json.hpp"
#include "backend/settings/config.hpp"
#include "backend/tunnel/frp_config.hpp"
#include "backend/tunnel/frp_manager.hpp"

namespace hvk {

// A stored port that is no whole number (a hand-edited file): the operation fails as a whole.
class FrpSettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TunnelControl {
 public:
  TunnelControl(Config& config, FrpManager& manager) : config_(config), manager_(manager) {}

  // {"ok": true, "config": the nine settings with defaults filled in}.
  json get_frp_config() const;
  // Applies the known keys of `updates` in a fixed order and saves; a refused value drops the
  // whole edit and answers {"ok": false, "error"}.
  json set_frp_config(const json& updates);
  // The manager's answers, unchanged; success also remembers `enabled`.
  json start_frp();
  json stop_frp();
  // {"ok": true, "status": {...}} without `started_at`.
  json get_frp_status();

  // The stored record as settings; throws FrpSettingsError for a port that cannot be read.
  FrpConfig read_frp_config() const;

 private:
  void remember_enabled(bool enabled);

  Config& config_;
  FrpManager& manager_;
};

}  // namespace hvk
