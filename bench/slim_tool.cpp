// Slims one workbook into a file: the benchmark's driver, and a handy way
// to look at what the service would receive.
//   slim_tool IN.xlsx OUT.xlsx
#include <cstdio>

#include "konsol.h"
#include "slim.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IN.xlsx OUT.xlsx\n", argv[0]);
    return 2;
  }
  auto [bytes, err] = slimXlsx(argv[1]);
  if (err) {
    std::fprintf(stderr, "%s: %s\n", argv[1], err.Message.c_str());
    return 1;
  }
  if (error werr = konsol::writeFile(argv[2], bytes, 0644)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], werr.Message.c_str());
    return 1;
  }
  return 0;
}
