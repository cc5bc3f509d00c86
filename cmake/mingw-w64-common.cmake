# What both Windows toolchain files share; they set konnektor_mingw_triple
# (x86_64-w64-mingw32 or i686-w64-mingw32) and CMAKE_SYSTEM_PROCESSOR first.
# The posix thread model is named explicitly: GCC 12's win32 model lacks
# std::thread and std::mutex, and installing it silently re-points the plain
# compiler names.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${konnektor_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${konnektor_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${konnektor_mingw_triple}-windres)
# The import-table check reads the built programs with this.
set(KONNEKTOR_OBJDUMP ${konnektor_mingw_triple}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${konnektor_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static runtime: the .exe then imports only system DLLs. Without it, it
# needs libstdc++-6.dll and friends and exits silently with code 53.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${konnektor_mingw_link_flags}")

# ctest and gtest discovery run the test programs through wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
