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
    ${PROJECT_SOURCE_DIR}/src/konsol_windows_setup_test.cpp
    ${PROJECT_SOURCE_DIR}/src/http_winhttp_test.cpp
    ${PROJECT_SOURCE_DIR}/src/konsol_windows_dll_test.cpp)
  # A DLL beside the test program, which loading system DLLs must not take.
  add_library(konnektor_plant SHARED windows/plant_dll.cpp)
  set_target_properties(konnektor_plant PROPERTIES PREFIX "")
  target_link_options(konnektor_plant PRIVATE -static)
  add_dependencies(konnektor_tests konnektor_plant)
  # The tests call crypt32 directly to make blobs with other entropy; the
  # program itself binds it at run time.
  target_link_libraries(konnektor_tests PRIVATE crypt32)
  # Runs a test binary's tests (and their discovery, which runs the binary
  # too) through wine in this build's prefix.
  function(konnektor_under_wine target)
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "bash;${konnektor_wine_run};${KONNEKTOR_WINEPREFIX}")
  endfunction()
  konnektor_under_wine(konnektor_tests)

  # Adds the test CA to the prefix's root store, as an administrator would.
  add_executable(trust_ca windows/trust_ca.cpp)
  target_link_libraries(trust_ca PRIVATE crypt32 standard_warnings)

  # One request through the HTTP client, for the host's tests of WinHTTP.
  add_executable(http_probe windows/http_probe.cpp)
  target_link_libraries(http_probe PRIVATE konnektor_core)

  # Wine gives a program a working console only on a terminal: the console
  # test runs once more on a pseudo-terminal made by script(1).
  add_test(NAME windows_console_on_a_terminal
           COMMAND script -qec "KONNEKTOR_REQUIRE_CONSOLE=1 bash '${konnektor_wine_run}' '${KONNEKTOR_WINEPREFIX}' '$<TARGET_FILE:konnektor_tests>' --gtest_filter=windowsConsole.linesReachAConsoleOnceAsUtf16"
                   /dev/null)
  set_tests_properties(windows_console_on_a_terminal PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS windows)

  add_test(NAME wine_prefix_down COMMAND bash "${konnektor_wine_run}" --down "${KONNEKTOR_WINEPREFIX}")
  set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine_prefix)
endif()
# ---- end of the Windows program ---------------------------------------------

# The end-to-end tests of the real konnektor.exe, on the Linux side: they run
# a Windows test build's program under wine against the loopback service,
# once for the 64-bit build and once for the 32-bit one, each in a wine
# prefix of its own (the tests change the prefix's Startup folder). The same
# sources are built into one test program per Windows build, which names its
# build and prefix. Skipped when that build is missing (./dev test always
# makes both first), and left out of the sanitizer build, where they would
# only repeat themselves.
if(NOT WIN32 AND NOT KONNEKTOR_SANITIZE)
  set(KONNEKTOR_WINDOWS_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/windows-test" CACHE PATH
      "the 64-bit Windows test build whose konnektor.exe the end-to-end tests run")
  set(KONNEKTOR_WINDOWS32_BUILD_DIR "${PROJECT_SOURCE_DIR}/build/windows32-test" CACHE PATH
      "the 32-bit Windows test build whose konnektor.exe the end-to-end tests run")
  # konnektor_windows_e2e(NAME BUILD_DIR): the test program NAME_tests and
  # its prefix's set-up and clean-up tests NAME_prefix_up / _down.
  function(konnektor_windows_e2e name build_dir)
    string(MD5 hash "${CMAKE_BINARY_DIR}/${name}")
    string(SUBSTRING "${hash}" 0 12 hash)
    set(prefix "${konnektor_tmp}/konnektor-wine-${hash}")
    add_executable(${name}_tests
      ${PROJECT_SOURCE_DIR}/tests/e2e/windows_program_test.cpp
      ${PROJECT_SOURCE_DIR}/tests/e2e/windows_http_test.cpp
      ${PROJECT_SOURCE_DIR}/tests/harness/program_run.cpp)
    target_link_libraries(${name}_tests PRIVATE test_support test_harness GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      KONNEKTOR_EXE="$<TARGET_FILE:konnektor>"
      KONNEKTOR_WINDOWS_BUILD_DIR="${build_dir}"
      KONNEKTOR_WINE_RUN="${konnektor_wine_run}"
      KONNEKTOR_E2E_WINEPREFIX="${prefix}")
    add_test(NAME ${name}_prefix_up
             COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/windows/trust-test-ca.sh" "${prefix}"
                     "${build_dir}/tests/trust_ca.exe" "${KONNEKTOR_TEST_CERT_DIR}/ca.der")
    set_tests_properties(${name}_prefix_up PROPERTIES FIXTURES_SETUP ${name}_prefix
                                                      FIXTURES_REQUIRED test_ca)
    add_test(NAME ${name}_prefix_down COMMAND bash "${konnektor_wine_run}" --down "${prefix}")
    set_tests_properties(${name}_prefix_down PROPERTIES FIXTURES_CLEANUP ${name}_prefix)
    gtest_discover_tests(${name}_tests TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
                         PROPERTIES FIXTURES_REQUIRED ${name}_prefix LABELS windows)
  endfunction()
  konnektor_windows_e2e(windows_e2e "${KONNEKTOR_WINDOWS_BUILD_DIR}")
  konnektor_windows_e2e(windows32_e2e "${KONNEKTOR_WINDOWS32_BUILD_DIR}")

  # The programs users get and the test builds' ones, read back from the
  # built files: no import that Windows 7 SP1 lacks, and the version resource
  # and manifest Explorer shows. Skipped (code 77) when a build is missing.
  find_program(KONNEKTOR_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
  if(NOT KONNEKTOR_MINGW_OBJDUMP)
    set(KONNEKTOR_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
  endif()
  find_program(KONNEKTOR_MINGW_WINDRES x86_64-w64-mingw32-windres)
  if(NOT KONNEKTOR_MINGW_WINDRES)
    set(KONNEKTOR_MINGW_WINDRES x86_64-w64-mingw32-windres)
  endif()
  foreach(build windows windows32 windows-test windows32-test)
    set(exe "${PROJECT_SOURCE_DIR}/build/${build}/konnektor.exe")
    add_test(NAME ${build}_imports
             COMMAND /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/windows/check_imports.py"
                     "${KONNEKTOR_MINGW_OBJDUMP}"
                     "${CMAKE_CURRENT_SOURCE_DIR}/windows/post_windows7_imports.txt" "${exe}")
    add_test(NAME ${build}_resources
             COMMAND /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/windows/check_resources.py" "${exe}"
                     "${PROJECT_SOURCE_DIR}/src/app.h" "${KONNEKTOR_MINGW_WINDRES}")
    set_tests_properties(${build}_imports ${build}_resources PROPERTIES SKIP_RETURN_CODE 77
                                                                         LABELS windows)
  endforeach()
endif()
