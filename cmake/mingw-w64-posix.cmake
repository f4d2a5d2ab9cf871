# Cross-compiles for 64-bit Windows with Debian's MinGW-w64, the "-posix" flavour (the other one
# has no std::thread). Libraries come from HALVIK_WINDOWS_DEPS (scripts/windows-deps), zlib from
# libz-mingw-w64-dev; programs are linked statically, so they need no DLL beside them. Test
# programs run under Wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HALVIK_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HALVIK_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVIK_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVIK_MINGW_HOST}-windres)

if(NOT HALVIK_WINDOWS_DEPS)
  set(HALVIK_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix")
endif()
get_filename_component(HALVIK_WINDOWS_DEPS "${HALVIK_WINDOWS_DEPS}" ABSOLUTE)
# Try-compile projects see the same variable.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVIK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH "${HALVIK_WINDOWS_DEPS}" /usr/${HALVIK_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# libz-mingw-w64-dev ships an import library too, which find_library would prefer.
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/mingw-static-libraries.cmake")
# Plain variables: they also win over what an older configuration left in the cache.
set(ZLIB_LIBRARY "/usr/${HALVIK_MINGW_HOST}/lib/libz.a")
set(ZLIB_LIBRARY_RELEASE "${ZLIB_LIBRARY}")
set(ZLIB_INCLUDE_DIR "/usr/${HALVIK_MINGW_HOST}/include")

# pkg-config answers for the Windows libraries only, with what static linking needs.
set(ENV{PKG_CONFIG_LIBDIR}
    "${HALVIK_WINDOWS_DEPS}/lib/pkgconfig:/usr/${HALVIK_MINGW_HOST}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR "${HALVIK_WINDOWS_DEPS}")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")
