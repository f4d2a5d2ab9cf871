# The service's tests run the real halvik-service and, for the PostgreSQL half, one throw-away
# PostgreSQL server for the whole run: so the program runs as one test process, not one per case.
if(WIN32)
  set(area_enabled OFF)
  return()
endif()
pkg_check_modules(SERVICE_TEST_LIBPQ REQUIRED IMPORTED_TARGET libpq)
pkg_check_modules(SERVICE_TEST_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
add_executable(halvik_service_tests ${sources})
# Only the service and the core it stands on: the launcher's back end is not needed here.
target_include_directories(halvik_service_tests PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(halvik_service_tests
  PRIVATE halvik_warnings halvik_service_core PkgConfig::SERVICE_TEST_LIBPQ PkgConfig::SERVICE_TEST_SQLITE3
          PkgConfig::LIBZIP
          GTest::gtest GTest::gmock GTest::gtest_main)
add_dependencies(halvik_service_tests halvik_service)
target_compile_definitions(halvik_service_tests
                           PRIVATE HALVIK_SERVICE_BINARY="$<TARGET_FILE:halvik_service>")
add_test(NAME halvik_service_tests COMMAND halvik_service_tests --gtest_brief=1)
set_tests_properties(halvik_service_tests PROPERTIES LABELS service TIMEOUT 900)
set(area_enabled OFF)
