# A real WebKitGTK window; needs a display (scripts/test provides one through xvfb-run). Each test
# runs alone: a web process starved by a full parallel run (under the sanitizers above all) can
# take longer to come up than any sensible wait.
set(area_enabled ${HALVIK_GTK_BACKEND})
set(area_libraries halvik_host)
set(area_definitions "HALVIK_SOURCE_ROOT=\"${PROJECT_SOURCE_DIR}\"")
set(area_properties RUN_SERIAL TRUE)
if(HALVIK_SANITIZE)
  # Full stacks, so that what the GUI libraries keep is told apart from our own leaks.
  list(APPEND area_properties ENVIRONMENT
       "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:fast_unwind_on_malloc=0")
endif()
