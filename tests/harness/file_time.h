// Setting a file's or folder's modification time to the platform's full
// resolution (1 ns on Linux, 100 ns on Windows). std::filesystem's
// last_write_time cannot stand in for this with mingw-w64: it sets whole
// seconds only and refuses folders.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// The path is a UTF-8 text. False when the time could not be set.
bool setModTime(const std::string& path, std::chrono::system_clock::time_point when);
// The same as seconds since 1970 and the nanoseconds after, for times a
// time_point cannot hold (before 1677, after 2262). False where the
// platform has no such time (Windows: before 1601) or the file system did not
// keep it exactly (ext4 keeps nothing before 1901), as the system reports it.
bool setModTimeUnix(const std::string& path, std::int64_t sec, std::int32_t nsec);
// A folder in which to make test folders whose files keep every time the
// platform has: ext4 keeps 1901..2446 only, tmpfs (/dev/shm) everything.
// Under wine the files lie on the host's file system, so the host's tmpfs,
// seen as Z:\dev\shm, stands in for NTFS. Else the system's temp folder.
std::filesystem::path fullTimeRangeBase();
