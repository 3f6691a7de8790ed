# Cross-compiles the programs for 64-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix: the POSIX thread model, which std::thread needs).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTINT_WINDOWS_DEPS=<prefix of GoogleTest and Little CMS built with this file>
#
# scripts/windows.sh does all of it, the dependencies and the tests included.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TINT_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TINT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TINT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TINT_MINGW_TRIPLET}-windres)

# Libraries and packages come from the MinGW sysroot and from the prefix the
# dependencies were built into, never from the Linux system.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TINT_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${TINT_MINGW_TRIPLET})
if(TINT_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TINT_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Eigen is headers only and the same for every target: libeigen3-dev's.
set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Eigen 3 package (headers only, from libeigen3-dev)")

# The C and C++ runtimes and the thread library linked in, so each .exe runs
# on a bare Windows without MinGW's DLLs beside it.
#
# The same sources give the same .exe bytes wherever they are built: no link
# time stamp in the PE header, and paths under the project's folder (the
# sources, and build-windows/ where the Little CMS sources are unpacked)
# written relative to it, as __FILE__ puts them into assertion messages.
get_filename_component(TINT_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${TINT_SOURCE_ROOT}/=")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${TINT_SOURCE_ROOT}/=")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Tests and test discovery run the .exe files under Wine. Debian's wine64
# keeps its loader out of PATH; the prefix lives in the build folder.
find_program(TINT_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine)
if(TINT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${TINT_WINE})
endif()
