#pragma once

// The names of every event the page hears; nothing else is ever sent to it. Kept at the bottom
// so that any layer may name the event it reports.

#include <string_view>

namespace hvk {

inline constexpr std::string_view EVT_PROGRESS = "rw:download:progress";
inline constexpr std::string_view EVT_STATUS = "rw:download:status";
inline constexpr std::string_view EVT_TOAST = "rw:toast";
inline constexpr std::string_view EVT_BLOCKED = "rw:blocked";
inline constexpr std::string_view EVT_INSTALLED_CHANGED = "rw:installed:changed";
inline constexpr std::string_view EVT_DIAGNOSE_ALERT = "rw:diagnose:alert";
inline constexpr std::string_view EVT_WINDOW_MAXSTATE = "rw:window:maxstate";

}  // namespace hvk
