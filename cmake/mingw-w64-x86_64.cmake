# Cross-build for 64-bit Windows with MinGW-w64, for hosts whose Wine cannot run
# 32-bit programs (a kernel without 32-bit user space).
set(KQ308_MINGW_TRIPLET x86_64-w64-mingw32 CACHE STRING "MinGW-w64 target triplet")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
