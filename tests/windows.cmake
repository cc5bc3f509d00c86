# ---- The Windows program, tested under wine ---------------------------------
# The Windows build runs every portable unit test and the Windows-only ones
# through tests/windows/wine-run.sh, in a wine prefix of its own made in a
# temp folder by the first test and removed by the last. The Linux build holds
# the end-to-end tests of the real konnektor.exe (they need the loopback test
# service, which runs on the host).
set(konnektor_wine_run "${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-run.sh")
if(DEFINED ENV{TMPDIR})
  set(konnektor_tmp "$ENV{TMPDIR}")
else()
  set(konnektor_tmp "/tmp")
endif()
string(MD5 konnektor_build_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${konnektor_build_hash}" 0 12 konnektor_build_hash)

if(WIN32)
  set(KONNEKTOR_WINEPREFIX "${konnektor_tmp}/konnektor-wine-${konnektor_build_hash}")
  target_sources(konnektor_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/src/konsol_windows_test.cpp
    ${PROJECT_SOURCE_DIR}/src/http_winhttp_test.cpp)
  # The tests call crypt32 directly to make blobs with other entropy; the
  # program itself binds it at run time.
  target_link_libraries(konnektor_tests PRIVATE crypt32)
  # Discovery runs the binary too, so the prefix must be set for it as well.
  set_target_properties(konnektor_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "bash;${konnektor_wine_run};${KONNEKTOR_WINEPREFIX}")

  # Adds the test CA to the prefix's root store, as an administrator would.
  add_executable(trust_ca windows/trust_ca.cpp)
  target_link_libraries(trust_ca PRIVATE crypt32 standard_warnings)

  add_test(NAME wine_prefix_down COMMAND bash "${konnektor_wine_run}" --down "${KONNEKTOR_WINEPREFIX}")
  set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine_prefix)
endif()
# ---- end of the Windows program ---------------------------------------------
