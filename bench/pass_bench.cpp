// The CPU cost of one watch pass over a large folder whose newest file has
// already gone (the pass the program makes every 30 seconds while it waits),
// beside what it is made of: listing the folder through the platform layer,
// the bare system calls a pass can't do without (readdir and one stat a
// file: the floor), and readdir alone.
//
// The folders are made once under /tmp/konnektor-bench and kept.
//
//   bench_pass [Google Benchmark flags]
//   bench_pass --profile N PASSES   only PASSES passes over the N-file folder
//                                   (for callgrind, no benchmark around it)
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "konsol.h"
#include "watcher.h"

namespace {

const char* const benchRoot = "/tmp/konnektor-bench";

// Mtimes are a permutation of the last n hours, so the newest file lies
// somewhere in the middle of the byte order, as in a real folder.
error makeFile(const std::string& path, long long secondsAgo) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return makeError("cannot create " + path);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - secondsAgo;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::futimens(fd, times);
  ::close(fd);
  return {};
}

// The folder of n empty price files, made on first use; a marker beside it
// says it is complete.
result<std::string> folderOf(int n) {
  std::string dir = std::string(benchRoot) + "/pass-" + std::to_string(n);
  std::string ready = dir + ".ready";
  if (konsol::statPath(ready).Err) {
    if (error err = konsol::makeDirs(dir)) return {{}, err};
    for (long long i = 0; i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "narx_%06lld.csv", i);
      if (error err = makeFile(konsol::joinPath(dir, name), (i * 7919) % n)) return {{}, err};
    }
    if (error err = konsol::writeFile(ready, "", 0644)) return {{}, err};
  }
  return {dir, {}};
}

void passOverFolder(benchmark::State& state) {
  auto [dir, err] = folderOf(static_cast<int>(state.range(0)));
  if (err) return state.SkipWithError(err.Message.c_str());
  config cfg{"bench-kalit", dir, "https://localhost:1", true};
  priceFile newest = newestFile(dir);
  watchState st;
  st.Sent = {newest.Name, newest.Info.Size, newest.Info.MTime};
  for (auto _ : state)
    runPass(st, cfg, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
}

void listOnly(benchmark::State& state) {
  auto [dir, err] = folderOf(static_cast<int>(state.range(0)));
  if (err) return state.SkipWithError(err.Message.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(konsol::listDir(dir));
}

void readdirOnly(benchmark::State& state) {
  auto [dir, err] = folderOf(static_cast<int>(state.range(0)));
  if (err) return state.SkipWithError(err.Message.c_str());
  for (auto _ : state) {
    DIR* d = ::opendir(dir.c_str());
    long long count = 0;
    while (::readdir(d)) ++count;
    ::closedir(d);
    benchmark::DoNotOptimize(count);
  }
}

void syscallFloor(benchmark::State& state) {
  auto [dir, err] = folderOf(static_cast<int>(state.range(0)));
  if (err) return state.SkipWithError(err.Message.c_str());
  for (auto _ : state) {
    DIR* d = ::opendir(dir.c_str());
    long long newest = 0;
    while (dirent* e = ::readdir(d)) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && st.st_mtim.tv_sec > newest)
        newest = st.st_mtim.tv_sec;
    }
    ::closedir(d);
    benchmark::DoNotOptimize(newest);
  }
}

// Fixed counts keep the run bounded; fewer iterations for the larger folder.
void registerAll() {
  struct {
    const char* name;
    void (*fn)(benchmark::State&);
  } all[] = {{"pass", passOverFolder},
               {"listDir", listOnly},
               {"floor", syscallFloor},
               {"readdir", readdirOnly}};
  for (const auto& b : all)
    for (int n : {10000, 100000})
      benchmark::RegisterBenchmark(b.name, b.fn)
          ->Arg(n)
          ->Iterations(n == 10000 ? 30 : 5)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true)
          ->Unit(benchmark::kMillisecond);
}

int profile(int n, int passes) {
  auto [dir, err] = folderOf(n);
  if (err) {
    std::fprintf(stderr, "bench_pass: %s\n", err.Message.c_str());
    return 1;
  }
  config cfg{"bench-kalit", dir, "https://localhost:1", true};
  priceFile newest = newestFile(dir);
  watchState st;
  st.Sent = {newest.Name, newest.Info.Size, newest.Info.MTime};
  for (int i = 0; i < passes; ++i)
    runPass(st, cfg, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--profile")
    return profile(std::atoi(argv[2]), std::atoi(argv[3]));
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
