# Cross-builds the 64-bit Windows program on Debian with mingw-w64
# (g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(konnektor_mingw_triple x86_64-w64-mingw32)
set(konnektor_mingw_link_flags "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
