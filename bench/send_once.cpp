// One upload in a fresh process, as the watch cycle makes it: the start-up's
// HTTP client, then send. Prints one line for bench.sh:
//   status=200 error="" send_ms=F peak_kib=N start_rss_kib=N ... end_rss_kib=N ...
// peak_kib is the process's whole peak resident set (getrusage); the start_
// figures are what was resident before send, the end_ ones what stays after.
//
//   bench_send SERVER FILE
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "http.h"
#include "proc_memory.h"
#include "upload.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_send SERVER FILE\n");
    return 2;
  }
  if (error err = httpInit()) {
    std::fprintf(stderr, "bench_send: %s\n", err.Message.c_str());
    return 1;
  }
  memoryNow start = readMemory();
  auto t0 = std::chrono::steady_clock::now();
  uploadOutcome out = send("bench-kalit", argv[1], argv[2]);
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
  memoryNow end = readMemory();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("status=%d error=\"%s\" send_ms=%.2f peak_kib=%ld %s %s\n", out.Status,
              out.Err.Message.c_str(), took.count(), ru.ru_maxrss, memoryFields("start_", start).c_str(),
              memoryFields("end_", end).c_str());
  return 0;
}
