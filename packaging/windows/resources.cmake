# Windows resources for a program: its manifest (DPI awareness, supported systems, Common Controls
# 6, UTF-8 code page, long paths), the icon drawn by make_icon.py and a version block from the
# project's version. halvik_windows_resources(TARGET NAME DESCRIPTION FILE) adds them to TARGET.
enable_language(RC)
find_program(HALVIK_PYTHON3 python3 REQUIRED)

set(HALVIK_WINDOWS_RESOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(HALVIK_WINDOWS_ICON "${CMAKE_BINARY_DIR}/packaging/halvik.ico")
add_custom_command(
  OUTPUT "${HALVIK_WINDOWS_ICON}"
  COMMAND "${HALVIK_PYTHON3}" "${CMAKE_CURRENT_LIST_DIR}/make_icon.py" "${HALVIK_WINDOWS_ICON}"
  DEPENDS "${CMAKE_CURRENT_LIST_DIR}/make_icon.py"
  COMMENT "Drawing the program icon")
add_custom_target(halvik_windows_icon DEPENDS "${HALVIK_WINDOWS_ICON}")

function(halvik_windows_resources target name description file)
  set(HALVIK_RESOURCE_NAME "${name}")
  set(HALVIK_RESOURCE_DESCRIPTION "${description}")
  set(HALVIK_RESOURCE_FILE "${file}")
  set(HALVIK_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(out "${CMAKE_BINARY_DIR}/packaging/${target}")
  set(HALVIK_RESOURCE_MANIFEST "${out}/program.manifest")
  set(HALVIK_RESOURCE_ICON "${HALVIK_WINDOWS_ICON}")
  configure_file("${HALVIK_WINDOWS_RESOURCE_DIR}/halvik.manifest.in" "${HALVIK_RESOURCE_MANIFEST}" @ONLY)
  configure_file("${HALVIK_WINDOWS_RESOURCE_DIR}/halvik.rc.in" "${out}/program.rc" @ONLY)
  target_sources(${target} PRIVATE "${out}/program.rc")
  # windres reads the icon and the manifest but does not tell the build so.
  set_source_files_properties("${out}/program.rc" PROPERTIES
    OBJECT_DEPENDS "${HALVIK_WINDOWS_ICON};${HALVIK_RESOURCE_MANIFEST}")
  add_dependencies(${target} halvik_windows_icon)
endfunction()
