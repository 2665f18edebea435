# What the Windows cross builds share (cmake/mingw-i686.cmake for 32 bits,
# cmake/mingw-x86_64.cmake for 64 bits, each of which sets
# CMAKE_SYSTEM_PROCESSOR, VARNHOLT_MINGW_TRIPLE and VARNHOLT_WINEARCH first).
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model gives std::thread and std::mutex to the tests; its
# runtime (winpthread) is linked statically below like libgcc and libstdc++.
find_program(CMAKE_C_COMPILER NAMES ${VARNHOLT_MINGW_TRIPLE}-gcc-posix ${VARNHOLT_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VARNHOLT_MINGW_TRIPLE}-g++-posix ${VARNHOLT_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VARNHOLT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNHOLT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Doubles must round as on the Linux build: SSE2 arithmetic, never the x87
# unit with its 80-bit registers, and no fused multiply-adds (x86-64 uses
# SSE2 anyway; the flags are the same for both so that the builds differ
# only in the target). The root CMakeLists adds the same for every i686
# build; they are repeated here so that nothing compiled with this toolchain
# (GoogleTest too) misses them.
# printf and scanf of the C runtime are mingw's own C99 versions, so numbers
# print the same as with glibc (msvcrt writes three-digit exponents).
# _USE_MATH_DEFINES gives M_PI and friends, which glibc declares by default.
set(VARNHOLT_MINGW_FLAGS "-msse2 -mfpmath=sse -ffp-contract=off -D__USE_MINGW_ANSI_STDIO=1 -D_USE_MATH_DEFINES")
set(CMAKE_C_FLAGS_INIT "${VARNHOLT_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VARNHOLT_MINGW_FLAGS}")

# The GCC, C++ and thread runtimes go into each DLL and program, so they need
# only the system's own DLLs (KERNEL32, msvcrt, ...). -static makes the linker
# take winpthread's archive rather than its import library.
set(VARNHOLT_MINGW_STATIC "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VARNHOLT_MINGW_STATIC}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VARNHOLT_MINGW_STATIC}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VARNHOLT_MINGW_STATIC}")

# Test programs and tools run under Wine, in a Wine prefix of the build tree
# (scripts/wine-run creates it on first use, with no display needed) of the
# toolchain's architecture: a 32-bit prefix cannot run 64-bit programs.
find_program(VARNHOLT_WINE NAMES wine)
if(VARNHOLT_WINE)
  get_filename_component(VARNHOLT_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEARCH=${VARNHOLT_WINEARCH} ${VARNHOLT_WINE_RUN} ${CMAKE_BINARY_DIR}/wineprefix)
endif()
