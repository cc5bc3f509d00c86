# Folder tidying: moving old price files and deleting old sent ones.
target_sources(konnektor_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/src/tidy_test.cpp
)
