# Windows only: the platform layer against the real system (under Wine on Linux machines). The
# probe is a small Windows program that the tests copy and start under the names they need.
set(area_enabled ${WIN32})
if(WIN32)
  add_executable(halvik_windows_probe "${CMAKE_CURRENT_LIST_DIR}/probe/windows_probe.cpp")
  target_link_libraries(halvik_windows_probe PRIVATE halvik_warnings nlohmann_json::nlohmann_json)
  set_target_properties(halvik_windows_probe PROPERTIES OUTPUT_NAME windows_probe)
  set(area_dependencies halvik_windows_probe halvik_devserver halvik_app)
  set(area_definitions "HALVIK_WINDOWS_PROBE_NAME=\"windows_probe.exe\"")
  # A window that stops answering needs a display; scripts/test-windows gives one.
  set(area_properties RUN_SERIAL TRUE)
endif()
if(WIN32)
  # The two programs under Wine, asked from Linux.
  set(wine_run "${PROJECT_SOURCE_DIR}/scripts/wine-run")
  add_test(NAME windows.devserver_answers_linux_clients
           COMMAND python3 "${CMAKE_CURRENT_LIST_DIR}/devserver_under_wine.py"
                   "${wine_run}" $<TARGET_FILE:halvik_devserver> "${PROJECT_SOURCE_DIR}/frontend/dist")
  add_test(NAME windows.window_falls_back_to_the_browser
           COMMAND python3 "${CMAKE_CURRENT_LIST_DIR}/window_fallback_under_wine.py"
                   "${wine_run}" $<TARGET_FILE:halvik_app> "${PROJECT_SOURCE_DIR}/frontend/dist")
  add_test(NAME windows.programs_carry_manifest_icon_and_version
           COMMAND bash -c "for program in \"$1\" \"$2\"; do \"$0\" \"$program\" ${PROJECT_VERSION} || exit 1; done"
                   "${PROJECT_SOURCE_DIR}/scripts/check-windows-resources"
                   $<TARGET_FILE:halvik_app> $<TARGET_FILE:halvik_devserver>)
  set_tests_properties(windows.devserver_answers_linux_clients windows.window_falls_back_to_the_browser
                       PROPERTIES LABELS windows TIMEOUT 300)
endif()
