#include "app.h"

#include "konsol.h"

std::string exeDir = ".";
lineReader stdinReader;

void setExeDir() { exeDir = konsol::dirName(konsol::executablePath()); }

std::string ownFile(const char* name) { return konsol::joinPath(exeDir, name); }

std::string readLine(lineReader& r) {
  std::string line;
  while (true) {
    if (r.Pos == r.Len) {
      if (r.Ended) return line;
      std::ptrdiff_t n = konsol::readIn(r.Buf, sizeof r.Buf);
      if (n <= 0) {
        r.Ended = true;
        return line;
      }
      r.Pos = 0;
      r.Len = static_cast<std::size_t>(n);
    }
    char c = r.Buf[r.Pos++];
    line += c;
    if (c == '\n') return line;
  }
}
