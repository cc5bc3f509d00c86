#include <windows.h>

#include "file_time.h"
#include "konsol_windows.h"

bool setModTime(const std::string& path, std::chrono::system_clock::time_point when) {
  // Backup semantics let a folder be opened as well.
  HANDLE h = CreateFileW(konsol::widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  long long ticks = ns / 100 + 116444736000000000LL;  // 100 ns since 1601
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32)};
  bool ok = SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  return ok;
}
