# What the Windows program links: Debian's header-only JSON and fmt libraries,
# and the system's own WinHTTP and bcrypt. crypt32 is not linked: the key
# protection binds it by name at first use.
#
# /usr/include itself must never reach the cross compiler (glibc's headers
# would shadow mingw's), so the two libraries are reached through a folder of
# symlinks in the build tree.
set(konnektor_host_includes "${CMAKE_BINARY_DIR}/host-includes")
file(MAKE_DIRECTORY "${konnektor_host_includes}")
foreach(lib nlohmann fmt)
  if(NOT EXISTS "/usr/include/${lib}")
    message(FATAL_ERROR "/usr/include/${lib} is missing: install nlohmann-json3-dev and libfmt-dev")
  endif()
  file(CREATE_LINK "/usr/include/${lib}" "${konnektor_host_includes}/${lib}" SYMBOLIC)
endforeach()

add_library(konnektor_windows_deps INTERFACE)
target_include_directories(konnektor_windows_deps SYSTEM INTERFACE "${konnektor_host_includes}")
target_compile_definitions(konnektor_windows_deps INTERFACE FMT_HEADER_ONLY UNICODE _UNICODE
                                                            WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(konnektor_windows_deps INTERFACE winhttp bcrypt)
