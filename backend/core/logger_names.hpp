#pragma once

// The name of every logger, in one place: "hvk" for the entry point, the module path for each
// area. Log lines carry these names, so they stay as they are.

namespace hvk::logger_names {

inline constexpr char ENTRY[] = "hvk";
inline constexpr char HOST[] = "host";
inline constexpr char EDGE_RESIZE[] = "host.edge_resize";
inline constexpr char BRIDGE[] = "backend.bridge";
inline constexpr char CONFIG[] = "backend.config";
inline constexpr char LAUNCHER[] = "backend.launcher";
inline constexpr char DOWNLOADER[] = "backend.downloader";
inline constexpr char RTSBOX_API[] = "backend.rtsbox_api";
inline constexpr char DIAGNOSER[] = "backend.diagnoser";
inline constexpr char FRP[] = "backend.frp";

}  // namespace hvk::logger_names
