# Halvik's account and platform operations are also run against the real halvik-service.
if(NOT WIN32)
  set(area_dependencies halvik_service)
  set(area_definitions HALVIK_SERVICE_BINARY="$<TARGET_FILE:halvik_service>")
endif()
