# Cross-building for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads variant, for
# std::thread). Libraries come from the mingw sysroot (zlib) and from the prefix that
# `scripts/setup windows` builds (SDL2, libpng, GoogleTest), static only, so that the
# programs need nothing beside them but Windows. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)

# The prefix of the cross-built libraries: HATCH_WINDOWS_PREFIX, else build/windows-prefix
# beside this project's build directories.
if(NOT HATCH_WINDOWS_PREFIX)
  get_filename_component(HATCH_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/windows-prefix"
    ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${mingw} ${HATCH_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${HATCH_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only (the sysroot's zlib also has an import library for its DLL).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
# The C and C++ runtimes and winpthreads linked in as well.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs run under Wine.
find_program(HATCH_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(HATCH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HATCH_WINE})
endif()
