/*
 * Declares one registration function per area, each filling the shared OperationTable with that
 * area's handlers. Handlers run later, when the table is called, so a service that a handler
 * captures by reference must outlive the table.
 */
#pragma once

// Each area registers its page operations from its own ops_<area>.cpp.

#include "backend/bridge/page_window.hpp"

namespace hvk {

// Forward declarations suffice because the signatures take these types by reference; a source file
// that uses their members includes the full headers itself.
class AccountService;
struct AppPaths;
class CatalogService;
class Config;
class ModPlatform;
class ResourceDownloads;
class Bridge;
class DownloadManager;
class GameInstall;
class GameSession;
class OperationTable;
class SavesService;
class TunnelControl;
class WindowControl;

// The core area alone receives the whole Bridge; the others get the services they work with.
// Operation names must be unique across areas, since the table throws on a second registration.
void register_core_operations(Bridge& bridge, OperationTable& table);
void register_catalog_operations(OperationTable& table, const CatalogService& catalog,
                                 ResourceDownloads& downloads);
void register_mod_platform_operations(OperationTable& table, const ModPlatform& mod_platform,
                                      ResourceDownloads& downloads);
void register_account_operations(OperationTable& table, AccountService& account);
void register_tunnel_operations(OperationTable& table, TunnelControl& tunnel);
void register_download_operations(OperationTable& table, GameInstall& game,
                                  DownloadManager& downloader, const Config& config);
void register_game_operations(OperationTable& table, const GameSession& game, WindowSource window);
void register_diagnose_operations(OperationTable& table, const GameSession& game);
void register_saves_operations(OperationTable& table, const SavesService& saves);
void register_window_operations(OperationTable& table, WindowControl& window);
void register_first_run_operations(OperationTable& table, Config& config);
void register_appearance_operations(OperationTable& table, const Config& config,
                                    const AppPaths& paths, const WindowControl& window);

}  // namespace hvk
