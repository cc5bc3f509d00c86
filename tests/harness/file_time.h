// Setting a file's or folder's modification time to the platform's full
// resolution (1 ns on Linux, 100 ns on Windows). std::filesystem's
// last_write_time cannot stand in for this with mingw-w64: it sets whole
// seconds only and refuses folders.
#pragma once

#include <chrono>
#include <string>

// The path is a UTF-8 text. False when the time could not be set.
bool setModTime(const std::string& path, std::chrono::system_clock::time_point when);
