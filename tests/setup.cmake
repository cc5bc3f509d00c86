# The first-run dialogue: its answers, the autostart entries, and the built
# program driven through a pipe and a pseudo-terminal.
target_sources(konnektor_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/src/setup_test.cpp
  ${PROJECT_SOURCE_DIR}/src/autostart_test.cpp
)
if(NOT WIN32)
  target_sources(konnektor_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/src/konsol_posix_autostart_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/harness/program_run.cpp
    ${PROJECT_SOURCE_DIR}/tests/setup_dialogue_test.cpp
  )
endif()
