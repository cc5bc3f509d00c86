# Cross-builds the 32-bit Windows program on Debian with mingw-w64
# (g++-mingw-w64-i686-posix). It runs on 32-bit and 64-bit Windows alike.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(konnektor_mingw_triple i686-w64-mingw32)
# On 64-bit Windows a large-address-aware 32-bit program gets 4 GiB of
# address space instead of 2.
set(konnektor_mingw_link_flags "-Wl,--large-address-aware")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
