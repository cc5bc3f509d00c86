// The watch cycle: one pass over the watched folder, the choice of the newest
// price file, and the sent record that keeps a file from going twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "konsol.h"
#include "settings.h"

// The last file the watch cycle finished with.
struct sentState {
  std::string Name;
  std::int64_t Size = 0;
  std::int64_t MTime = 0;
};

// konnektor_holat.json beside the executable; a missing or unreadable record
// is the empty one. Saving ignores errors.
sentState loadState();
void saveState(const sentState& s);
sentState decodeState(std::string_view json);
std::string encodeState(const sentState& s);

// A .xlsx or .csv name (any letter case) that is not an office lock file.
bool isPriceName(std::string_view name);

struct priceFile {
  std::string Path;  // empty when there is none
  std::string Name;
  konsol::fileInfo Info;
};
// The newest price file in dir; among equal times the first in byte order.
priceFile newestFile(const std::string& dir);

using monoTime = std::chrono::steady_clock::time_point;
using wallTime = std::chrono::system_clock::time_point;

struct watchState {
  sentState Sent;
  monoTime NextTry = monoTime::min();  // earlier than any real time
};

inline constexpr int passSeconds = 30;
inline constexpr std::int64_t sizeCap = 524288000;  // 500 MiB

// One pass: looks at the folder unless a retry time lies ahead, and sends
// the newest settled file that differs from the sent record.
void runPass(watchState& st, const config& cfg, monoTime monoNow, wallTime wallNow);
