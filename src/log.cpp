#include "log.h"

#include "app.h"

konsol::appendFile logFile;

namespace {
constexpr std::int64_t logLimit = 5242880;  // 5 MiB
}

void openLog() {
  std::string path = ownFile(logFileName);
  auto [f, err] = konsol::openAppend(path, konsol::openMode::append);
  if (err) return;
  logFile = std::move(f);
  auto [info, statErr] = konsol::statPath(path);
  if (statErr || info.Size <= logLimit) return;
  logFile.close();
  auto [fresh, freshErr] = konsol::openAppend(path, konsol::openMode::truncate);
  if (!freshErr) logFile = std::move(fresh);
}

void sayAt(std::int64_t unixSeconds, const std::string& message) {
  std::string line = konsol::localStamp(unixSeconds) + "  " + message;
  // Each line goes out in one write, so the console shows UTF-8 text whole;
  // the log first, so that whatever the console showed is in the log too.
  if (logFile.isOpen()) (void)konsol::appendBytes(logFile, line + "\r\n");
  konsol::writeOut(line + "\n");
}

void printLine(const std::string& text) { konsol::writeOut(text + "\n"); }
