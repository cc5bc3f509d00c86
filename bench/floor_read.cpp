// The floor for slimming: positioned reads of exactly the kept entries'
// stored bytes into one buffer reserved up front, which is then written out.
// Any raw copy must read those bytes; everything slimming adds (the end of
// the file, the directory, local headers, writing headers) is on top.
//   floor_read IN RANGES OUT [REPEAT]
// RANGES holds "offset length" lines. With REPEAT, the reads run that many
// times in the process and the median of one run, in seconds, is printed.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

bool readRanges(int fd, const std::vector<std::pair<long long, long long>>& ranges, std::string& buf) {
  std::size_t total = 0;
  for (const auto& r : ranges) total += static_cast<std::size_t>(r.second);
  buf.reserve(total);
  // The same large-page hint as slimming gives its result (see
  // konsol::adviseLargeBuffer), so that the floor fills memory as cheaply.
  auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto begin = (reinterpret_cast<std::uintptr_t>(buf.data()) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(buf.data()) + buf.capacity()) & ~(page - 1);
  if (buf.capacity() >= (2u << 20) && end > begin)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  for (const auto& [offset, length] : ranges) {
    std::size_t at = buf.size();
    buf.resize(at + static_cast<std::size_t>(length));
    for (long long done = 0; done < length;) {
      ssize_t n = ::pread(fd, buf.data() + at + done, static_cast<std::size_t>(length - done), offset + done);
      if (n <= 0) return false;
      done += n;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s IN RANGES OUT [REPEAT]\n", argv[0]);
    return 2;
  }
  std::vector<std::pair<long long, long long>> ranges;
  if (FILE* f = std::fopen(argv[2], "r")) {
    for (long long o, l; std::fscanf(f, "%lld %lld", &o, &l) == 2;) ranges.emplace_back(o, l);
    std::fclose(f);
  }
  int repeat = argc > 4 ? std::atoi(argv[4]) : 1;
  // A fixed threshold keeps glibc from moving large buffers onto the heap
  // after the first run, so that every run pays for fresh pages as a single
  // one does.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  std::string buf;
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    std::string().swap(buf);  // a fresh buffer each time, as a single run has
    auto start = std::chrono::steady_clock::now();
    int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && readRanges(fd, ranges, buf);
    if (fd >= 0) ::close(fd);
    if (!ok) return 1;
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  FILE* out = std::fopen(argv[3], "wb");
  if (!out || std::fwrite(buf.data(), 1, buf.size(), out) != buf.size() || std::fclose(out) != 0) return 1;
  if (argc > 4) {
    std::sort(times.begin(), times.end());
    std::printf("%.9f\n", times[times.size() / 2]);
  }
  return 0;
}
