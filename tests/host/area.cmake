# The transport, the window back ends and the entry point's parts; the development server runs as a
# real child process.
set(area_libraries halvik_host)
set(area_dependencies halvik_devserver)
set(area_definitions "HALVIK_DEVSERVER=\"$<TARGET_FILE:halvik_devserver>\"")
