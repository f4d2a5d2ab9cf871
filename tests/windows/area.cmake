# Windows only: the platform layer against the real system (under Wine on Linux machines). The
# probe is a small Windows program that the tests copy and start under the names they need.
set(area_enabled ${WIN32})
if(WIN32)
  add_executable(halvik_windows_probe "${CMAKE_CURRENT_LIST_DIR}/probe/windows_probe.cpp")
  target_link_libraries(halvik_windows_probe PRIVATE halvik_warnings nlohmann_json::nlohmann_json)
  set_target_properties(halvik_windows_probe PROPERTIES OUTPUT_NAME windows_probe)
  # A stand-in for the WebView2 runtime's DLL, which Wine lacks: the window's tests run halvik.exe
  # against it. Static, so Wine needs no MinGW DLL beside it.
  file(GLOB standin_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/webview2_standin/*.cpp")
  add_library(halvik_webview2_standin SHARED ${standin_sources})
  target_include_directories(halvik_webview2_standin PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(halvik_webview2_standin PRIVATE halvik_warnings nlohmann_json::nlohmann_json
                        PkgConfig::HTTPLIB ws2_32 gdi32 ole32)
  target_link_options(halvik_webview2_standin PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(halvik_webview2_standin PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView)
  set(area_dependencies halvik_windows_probe halvik_devserver halvik_app halvik_webview2_standin)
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
  # The WebView2 window against the stand-in runtime, registered in the prefix for the time of
  # each test: the tests that read the registration take turns.
  set(window_cases page_and_frame drag recovery slow_runtime)
  foreach(case IN LISTS window_cases)
    add_test(NAME windows.webview2_window.${case}
             COMMAND python3 "${CMAKE_CURRENT_LIST_DIR}/window_under_wine.py" ${case} "${wine_run}"
                     $<TARGET_FILE:halvik_app> "${PROJECT_SOURCE_DIR}/frontend/dist"
                     $<TARGET_FILE:halvik_webview2_standin> $<TARGET_FILE:halvik_windows_probe>
                     "${CMAKE_BINARY_DIR}/screenshots")
    set_tests_properties(windows.webview2_window.${case} PROPERTIES
                         LABELS windows TIMEOUT 300 RESOURCE_LOCK wine_registry)
  endforeach()
  set_tests_properties(windows.devserver_answers_linux_clients windows.window_falls_back_to_the_browser
                       PROPERTIES LABELS windows TIMEOUT 300)
  set_tests_properties(windows.window_falls_back_to_the_browser PROPERTIES RESOURCE_LOCK wine_registry)
endif()
