// Slims one workbook into a file: the benchmark's driver, and a handy way
// to look at what the service would receive.
//   slim_tool IN.xlsx OUT.xlsx [REPEAT]
// With REPEAT, slimming runs that many times in the process and the median
// of one run, in seconds, is printed.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "konsol.h"
#include "slim.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.xlsx OUT.xlsx [REPEAT]\n", argv[0]);
    return 2;
  }
  int repeat = argc > 3 ? std::atoi(argv[3]) : 1;
  // A fixed threshold keeps glibc from moving large buffers onto the heap
  // after the first run, so that every run pays for fresh pages as a single
  // one does.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  result<std::string> slim;
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    std::string().swap(slim.Value);  // freed first: each run fills fresh memory, as a single one does
    auto start = std::chrono::steady_clock::now();
    slim = slimXlsx(argv[1]);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (slim.Err) {
      std::fprintf(stderr, "%s: %s\n", argv[1], slim.Err.Message.c_str());
      return 1;
    }
  }
  if (error err = konsol::writeFile(argv[2], slim.Value, 0644)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], err.Message.c_str());
    return 1;
  }
  if (argc > 3) {
    std::sort(times.begin(), times.end());
    std::printf("%.9f\n", times[times.size() / 2]);
  }
  return 0;
}
