/*
 * Turns times since 1970 into FILETIME ticks of 100 ns since 1601, which setTicks writes through
 * an open handle and reads back. Both setters end there, so either reports false when the file
 * cannot be opened or the stored time differs.
 */
#include <windows.h>

#include "file_time.h"
#include "konsol_windows.h"

namespace {

bool setTicks(const std::string& path, unsigned long long ticks) {
  // Backup semantics let a folder be opened as well.
  HANDLE h = CreateFileW(konsol::widen(path).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // A FILETIME is two 32-bit halves: the first cast keeps the low one, the shift brings down the
  // high one.
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  FILETIME back{};
  bool ok = SetFileTime(h, nullptr, nullptr, &ft) && GetFileTime(h, nullptr, nullptr, &back) &&
            back.dwLowDateTime == ft.dwLowDateTime && back.dwHighDateTime == ft.dwHighDateTime;
  CloseHandle(h);
  return ok;
}

constexpr long long epochTicks = 116444736000000000LL;  // 100 ns since 1601

}  // namespace

bool setModTime(const std::string& path, std::chrono::system_clock::time_point when) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  return setTicks(path, static_cast<unsigned long long>(ns / 100 + epochTicks));
}

bool setModTimeUnix(const std::string& path, std::int64_t sec, std::int32_t nsec) {
  // Tick 0 cannot be set: SetFileTime takes it for "leave the time alone".
  if (sec < -epochTicks / 10000000 || (sec == -epochTicks / 10000000 && nsec < 100)) return false;
  // The check above keeps the sum from being negative before the cast. For sec -1 and nsec
  // 999999999 this gives 11644473599 * 10000000 + 9999999, one tick before 1970.
  auto ticks = static_cast<unsigned long long>(sec + epochTicks / 10000000) * 10000000ULL +
               static_cast<unsigned long long>(nsec / 100);
  return setTicks(path, ticks);
}

std::filesystem::path fullTimeRangeBase() {
  std::error_code ec;
  std::filesystem::path shm = L"Z:\\dev\\shm";
  if (std::filesystem::is_directory(shm, ec)) return shm;
  return std::filesystem::temp_directory_path();
}
