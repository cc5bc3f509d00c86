# Workbook slimming: its tests, and the fixture step that makes workbooks
# with programs other than ours. Included from tests/CMakeLists.txt, which
# provides konnektor_core, GTest and include(GoogleTest).

set(SLIM_WORKBOOKS_DIR ${CMAKE_CURRENT_BINARY_DIR}/slim-workbooks)
set(SLIM_SAMPLES_DIR ${PROJECT_SOURCE_DIR}/../shared/xlsx-samples)

# LibreOffice (from a CSV) and openpyxl (with pictures, 40 MiB among them)
# write workbooks into the build tree before the tests that read them.
if(NOT WIN32)
  add_test(NAME slim_make_workbooks
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/fixtures/make_workbooks.py ${SLIM_WORKBOOKS_DIR})
  set_tests_properties(slim_make_workbooks PROPERTIES FIXTURES_SETUP slim_workbooks TIMEOUT 600)
endif()

add_executable(slim_test
  ${CMAKE_CURRENT_LIST_DIR}/../src/slim_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../src/zip_format_test.cpp)
target_link_libraries(slim_test PRIVATE konnektor_core GTest::gtest_main)
target_compile_definitions(slim_test PRIVATE
  SLIM_SAMPLES_DIR="${SLIM_SAMPLES_DIR}"
  SLIM_WORKBOOKS_DIR="${SLIM_WORKBOOKS_DIR}"
  SLIM_SCRIPTS_DIR="${CMAKE_CURRENT_LIST_DIR}/fixtures")
if(WIN32)
  # Under wine the tests that read workbooks through other programs are
  # left out (they are POSIX-only), and so is the step that makes them.
  konnektor_under_wine(slim_test)
  gtest_discover_tests(slim_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
    PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS windows TIMEOUT 300)
else()
  gtest_discover_tests(slim_test
    DISCOVERY_MODE PRE_TEST
    PROPERTIES FIXTURES_REQUIRED slim_workbooks TIMEOUT 300)
endif()
