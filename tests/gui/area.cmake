# A real WebKitGTK window; needs a display (scripts/test provides one through xvfb-run).
set(area_enabled ${HALVIK_GTK_BACKEND})
set(area_libraries halvik_host)
set(area_definitions "HALVIK_SOURCE_ROOT=\"${PROJECT_SOURCE_DIR}\"")
if(HALVIK_SANITIZE)
  # Full stacks, so that what the GUI libraries keep is told apart from our own leaks.
  set(area_properties ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:fast_unwind_on_malloc=0")
endif()
