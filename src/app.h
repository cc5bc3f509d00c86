// The process-wide values that start-up sets and everything else only reads.
#pragma once

#include <string>

// The folder that holds the running executable; the program's own files lie
// in it. "." when the executable's path can't be had.
extern std::string exeDir;
void setExeDir();
// exeDir joined with one of the program's own file names.
std::string ownFile(const char* name);

inline constexpr const char* settingsFileName = "konnektor_sozlama.txt";
inline constexpr const char* stateFileName = "konnektor_holat.json";
inline constexpr const char* logFileName = "konnektor.log";
inline constexpr const char* programTitle = "Zarvon_KT konnektor";
inline constexpr const char* programVersion = "1.2";

// Standard input, read through a 4096-byte buffer; only the setup dialogue
// reads it.
struct lineReader {
  char Buf[4096];
  std::size_t Pos = 0, Len = 0;
  bool Ended = false;
};
extern lineReader stdinReader;
// Reads up to and including the next line feed. At the end of input a last
// line without line feed is returned once; after that, "" at once. A read
// error ends the input. Ended tells whether the end has been reached.
std::string readLine(lineReader& r);
