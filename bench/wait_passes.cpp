// The program waiting: the start-up that main makes (log, HTTP client), then
// 100 passes over a folder that holds one price file, which is given a new
// modification time before every tenth pass, so the passes make ten uploads
// and ninety idle looks. Prints, among the log's lines, the memory after
// start-up, after the first pass and after the last, and where the resident
// set lies at start-up and at the end:
//   bench: start rss_kib=N hwm_kib=N pss_kib=N private_kib=N
//   bench: first ...    bench: end ...    bench: uploads_ok=N
//   bench: map-start RSS_KIB PRIVATE_KIB NAME     bench: map-end ...
// The log and the sent record go into HOME_DIR, as beside the executable.
//
//   bench_wait SERVER HOME_DIR FOLDER
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "app.h"
#include "http.h"
#include "konsol.h"
#include "log.h"
#include "proc_memory.h"
#include "watcher.h"

namespace {

constexpr int passes = 100;
constexpr int changeEvery = 10;

// Settled (a minute old) and a different second each time, so the sent
// record no longer matches.
void touchSettled(const std::string& file, int round) {
  auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60 + round);
  std::error_code ec;
  std::filesystem::last_write_time(file, when, ec);
}

std::string onlyPriceFile(const std::string& folder) {
  auto [entries, err] = konsol::listDir(folder);
  for (const auto& e : entries)
    if (!e.IsDir && isPriceName(e.Name)) return konsol::joinPath(folder, e.Name);
  return {};
}

void printMap(const char* label, const std::string& lines) {
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) std::printf("bench: %s %s\n", label, line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_wait SERVER HOME_DIR FOLDER\n");
    return 2;
  }
  exeDir = argv[2];
  openLog();
  (void)httpInit();
  config cfg{"bench-kalit", argv[3], argv[1], true};
  std::string file = onlyPriceFile(cfg.Folder);
  if (file.empty()) {
    std::fprintf(stderr, "bench_wait: no price file in %s\n", argv[3]);
    return 1;
  }
  memoryNow start = readMemory(), first;
  std::string startMap = residentByMapping(8);
  watchState st;
  int uploads = 0;
  for (int i = 0; i < passes; ++i) {
    if (i % changeEvery == 0) touchSettled(file, i);
    sentState before = st.Sent;
    runPass(st, cfg, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
    if (st.Sent.MTime != before.MTime) ++uploads;
    if (i == 0) first = readMemory();
  }
  memoryNow end = readMemory();
  std::printf("bench: start %s\nbench: first %s\nbench: end %s\nbench: uploads_ok=%d\n",
              memoryFields("", start).c_str(), memoryFields("", first).c_str(),
              memoryFields("", end).c_str(), uploads);
  printMap("map-start", startMap);
  printMap("map-end", residentByMapping(8));
  return 0;
}
