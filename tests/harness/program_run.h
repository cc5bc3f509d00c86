// The built konnektor run as a user starts it, for end-to-end tests: a copy
// of the executable in a fresh folder, so its settings file, log and sent
// record land there, with HOME and the XDG folders pointing into the same
// folder. Input comes through a pipe or a real pseudo-terminal. POSIX only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"

struct programSandbox {
  // Copies the program (the built Linux one unless named) into bin/ under
  // exeName and makes cwd/; the home, config and data folders are only
  // named, so the program has to create what it needs.
  programSandbox();
  programSandbox(const std::string& program, const std::string& exeName);
  // A path inside the sandbox.
  std::string operator/(const std::string& name) const { return Dir / name; }
  // A path beside the executable, where its own files lie.
  std::string own(const std::string& name) const { return BinDir + "/" + name; }

  scopedTempDir Dir;       // first: everything below lies in it
  std::string BinDir;      // <sandbox>/bin
  std::string Exe;         // <sandbox>/bin/konnektor
  std::string Cwd;         // <sandbox>/cwd, the current folder of each run
  std::string Home;        // <sandbox>/home/user, HOME
  std::string ConfigHome;  // <sandbox>/config, XDG_CONFIG_HOME
  std::string DataHome;    // <sandbox>/data, XDG_DATA_HOME (the key secret)
  // The program's whole environment; tests change or erase entries.
  std::map<std::string, std::string> Env;
  // What runs the program (its path appended), such as wine; empty: itself.
  std::vector<std::string> Launcher;
};

// The line a watching program prints first, without its time stamp.
inline constexpr const char* watchMark = "  Kuzatilmoqda: ";

struct programResult {
  std::string Output;     // every byte it wrote (in a terminal, echo included)
  bool Watching = false;  // it printed the awaited line and was then stopped
  int ExitCode = -1;      // when it ended by itself: its status (128 + signal)
};

// Runs the program with the input on its standard input, which is then
// closed; stderr stays the test's. Returns once it has ended or has printed
// a whole line holding stopAt (it is killed then: it would watch for ever).
programResult runPiped(const programSandbox& box, const std::string& input,
                       const std::string& stopAt = watchMark);

// One exchange with the program in a terminal: wait until Await has been
// printed (after what earlier steps waited for), then type Type.
struct ttyStep {
  std::string Await;
  std::string Type;
};
// Runs the program on a new pseudo-terminal with the terminal's default
// settings (echo, line editing, LF shown as CR LF) and plays the steps.
programResult runInTerminal(const programSandbox& box, const std::vector<ttyStep>& steps);
