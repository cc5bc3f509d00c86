// The log: every event is one line, "YYYY-MM-DD hh:mm:ss", two blanks and the
// message, on standard output (LF) and in konnektor.log (CR LF).
#pragma once

#include <cstdint>
#include <string>

#include "error.h"
#include "konsol.h"

extern konsol::appendFile logFile;

// Opens konnektor.log beside the executable for appending. A log over 5 MiB
// is emptied first; one of exactly 5 MiB is kept. Failures leave no log.
void openLog();
// Writes one log line at the given moment; write errors are ignored.
void sayAt(std::int64_t unixSeconds, const std::string& message);

// Formats the message printf-style (%s, %d, %v) and logs it now.
template <class... Args>
void say(const char* format, const Args&... args) {
  sayAt(konsol::wallNow(), sprintfv(format, args...));
}

// A plain console line: no time stamp, never in the log.
void printLine(const std::string& text);
