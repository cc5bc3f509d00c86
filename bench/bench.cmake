# The upload, the payload's memory and the waiting program: drivers that
# bench/bench.sh runs as fresh processes, and the Google Benchmark of one pass.
find_package(benchmark REQUIRED)

add_library(bench_support STATIC ${CMAKE_CURRENT_LIST_DIR}/proc_memory.cpp)
target_link_libraries(bench_support PUBLIC standard_warnings standard_settings)

add_executable(bench_send ${CMAKE_CURRENT_LIST_DIR}/send_once.cpp)
target_link_libraries(bench_send PRIVATE konnektor_core bench_support)

add_executable(bench_wait ${CMAKE_CURRENT_LIST_DIR}/wait_passes.cpp)
target_link_libraries(bench_wait PRIVATE konnektor_core bench_support)

add_executable(bench_pass ${CMAKE_CURRENT_LIST_DIR}/pass_bench.cpp)
target_link_libraries(bench_pass PRIVATE konnektor_core benchmark::benchmark)
