# Cross-builds the Windows program on Debian with mingw-w64. The posix thread
# model is named explicitly: GCC 12's win32 model lacks std::thread and
# std::mutex, and installing it silently re-points the plain compiler names.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime: the .exe then imports only system DLLs. Without it, it
# needs libstdc++-6.dll and friends and exits silently with code 53.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and gtest discovery run the test programs through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
