# Cross build for 32-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-i686-posix). Use:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# Programs built here run under 32-bit Wine through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VARNHOLT_MINGW_TRIPLE i686-w64-mingw32)
set(VARNHOLT_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
