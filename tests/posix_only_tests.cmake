# Test files that rest on POSIX (spawned shell scripts, file modes, signals, /proc) or on a library
# that the Windows build lacks (the TOML reader), and so are not built for Windows; tests/windows
# exercises the Windows side of the same facilities.
set(HALVIK_POSIX_ONLY_TESTS
    bridge/ops_game_test.cpp
    bridge/saves_records_test.cpp
    bridge/closing_test.cpp
    bridge/ops_tunnel_test.cpp
    settings/config_test.cpp
    game/game_processes_test.cpp
    game/game_launcher_test.cpp
    game/process_control_test.cpp
    host/browser_backend_test.cpp
    host/devserver_test.cpp
    http/hardened_server_test.cpp
    net/transfer_policy_test.cpp
    platform/child_process_test.cpp
    platform/file_copy_test.cpp
    platform/file_walk_test.cpp
    platform/shell_test.cpp
    saves/backup_folders_test.cpp
    saves/save_backup_test.cpp
    saves/save_listing_test.cpp
    saves/save_restore_test.cpp
    tunnel/frp_config_test.cpp
    tunnel/frp_manager_test.cpp
    tunnel/tunnel_control_test.cpp)
list(TRANSFORM HALVIK_POSIX_ONLY_TESTS PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
