# The hardened server core on its own.
set(area_libraries halvik_http)
