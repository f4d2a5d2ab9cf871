# A real WebKitGTK window; needs a display (scripts/test provides one through xvfb-run).
set(area_enabled ${HALVIK_GTK_BACKEND})
set(area_libraries halvik_host)
set(area_definitions "HALVIK_SOURCE_ROOT=\"${PROJECT_SOURCE_DIR}\"")
