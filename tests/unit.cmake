# Unit tests that live beside their units in src/.
target_sources(konnektor_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/src/settings_test.cpp
  ${PROJECT_SOURCE_DIR}/src/konsol_files_test.cpp
  ${PROJECT_SOURCE_DIR}/src/watcher_test.cpp
  ${PROJECT_SOURCE_DIR}/src/url_join_test.cpp
  ${PROJECT_SOURCE_DIR}/src/http_url_test.cpp
  ${PROJECT_SOURCE_DIR}/src/konsol_sizes_test.cpp
)
if(NOT WIN32)
  target_sources(konnektor_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/src/konsol_posix_key_test.cpp
    ${PROJECT_SOURCE_DIR}/src/upload_test.cpp
    ${PROJECT_SOURCE_DIR}/src/watcher_upload_test.cpp
  )
endif()
if(NOT WIN32)
  # The built program run as a process.
  target_sources(konnektor_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/e2e/program_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/e2e/slim_upload_test.cpp)
endif()
