#include "tidy.h"

#include <cstdint>

#include "konsol.h"
#include "log.h"
#include "watcher.h"

namespace {

// Ages are compared as "modified after now minus the threshold", on times
// kept as seconds and nanoseconds, which cannot overflow however odd a
// file's time is (a file dated 2300 is simply in the future).
constexpr std::int64_t moveAgeSeconds = 3600;
constexpr int keepDays = 30;
constexpr std::int64_t deleteAgeSeconds = keepDays * 86400LL;

// The count of files moved, or an error when the tidying has to stop.
result<int> moveOldFiles(const std::string& folder, const std::string& sentPath,
                         const std::string& sentDir, konsol::fileTime now) {
  auto [entries, err] = konsol::listDir(folder);
  if (err) return {0, err};
  int moved = 0;
  for (const auto& e : entries) {
    std::string path = konsol::joinPath(folder, e.Name);
    if (e.IsDir || path == sentPath || !isPriceName(e.Name)) continue;
    auto [info, statErr] = konsol::statPath(path);
    if (statErr || info.IsDir || info.modified() > konsol::secondsBefore(now, moveAgeSeconds)) continue;
    if (error dirErr = konsol::makeDirs(sentDir)) return {0, dirErr};
    // A file in use fails here and is simply tried again next time.
    if (!konsol::renameReplace(path, konsol::joinPath(sentDir, e.Name))) ++moved;
  }
  return {moved, {}};
}

int deleteOldFiles(const std::string& sentDir, konsol::fileTime now) {
  auto [entries, err] = konsol::listDir(sentDir);
  if (err) return 0;
  int deleted = 0;
  for (const auto& e : entries) {
    if (e.IsDir) continue;
    std::string path = konsol::joinPath(sentDir, e.Name);
    auto [info, statErr] = konsol::statPath(path);
    if (statErr || info.IsDir || info.modified() >= konsol::secondsBefore(now, deleteAgeSeconds)) continue;
    if (!konsol::removeFile(path)) ++deleted;
  }
  return deleted;
}

}  // namespace

void tidyFolderAt(const std::string& folder, const std::string& sentPath,
                  std::chrono::system_clock::time_point now) {
  konsol::fileTime nowTime = konsol::fileTimeOf(now);
  std::string sentDir = konsol::joinPath(folder, sentFolderName);
  auto [moved, err] = moveOldFiles(folder, sentPath, sentDir, nowTime);
  if (err) return;
  if (moved > 0) say("Eski %d ta fayl %s papkasiga o'tkazildi", moved, sentFolderName);
  int deleted = deleteOldFiles(sentDir, nowTime);
  if (deleted > 0)
    say("%s ichidagi %d kundan eski %d ta fayl o'chirildi", sentFolderName, keepDays, deleted);
}

void tidyFolder(const std::string& folder, const std::string& sentPath) {
  tidyFolderAt(folder, sentPath, std::chrono::system_clock::now());
}
