/*
 * Sets the modification time with utimensat and reads it back with stat, so a time the file system
 * rounded or clamped counts as failure. setModTime only splits its time point and passes it on.
 */
#include "file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

bool setModTimeUnix(const std::string& path, std::int64_t sec, std::int32_t nsec) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(sec);
  times[1].tv_nsec = static_cast<long>(nsec);
  struct stat st {};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ::stat(path.c_str(), &st) == 0 &&
         st.st_mtim.tv_sec == sec && st.st_mtim.tv_nsec == nsec;
}

bool setModTime(const std::string& path, std::chrono::system_clock::time_point when) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  long long sec = ns / 1000000000, rest = ns % 1000000000;
  // Division truncates toward zero, but tv_nsec must not be negative: -1500000000 ns gives -1 and
  // -500000000, which becomes -2 s and 500000000 ns.
  if (rest < 0) sec -= 1, rest += 1000000000;
  return setModTimeUnix(path, sec, static_cast<std::int32_t>(rest));
}

std::filesystem::path fullTimeRangeBase() {
  std::error_code ec;
  std::filesystem::path shm = "/dev/shm";
  if (std::filesystem::is_directory(shm, ec)) return shm;
  return std::filesystem::temp_directory_path();
}
