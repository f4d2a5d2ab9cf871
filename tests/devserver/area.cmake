# The development server runs as a real child process.
set(area_dependencies halvik_devserver)
set(area_definitions "HALVIK_DEVSERVER=\"$<TARGET_FILE:halvik_devserver>\"")
