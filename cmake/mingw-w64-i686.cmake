# Cross-build for 32-bit Windows with MinGW-w64 (posix threads, for std::thread).
# Executables are fully static: they need no DLL beyond Windows' own.
set(KQ308_MINGW_TRIPLET i686-w64-mingw32 CACHE STRING "MinGW-w64 target triplet")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
