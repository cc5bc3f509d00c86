# Unit tests that live beside their units in src/.
target_sources(konnektor_tests PRIVATE
  ${PROJECT_SOURCE_DIR}/src/settings_test.cpp
  ${PROJECT_SOURCE_DIR}/src/url_join_test.cpp
  ${PROJECT_SOURCE_DIR}/src/http_url_test.cpp
)
