// Child processes for the tests: the loopback services, and any command whose
// output a test reads. POSIX only.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

struct commandResult {
  // The exit status; 128 + the signal's number when a signal ended it; -1 when
  // it could not be started (Output then says why).
  int ExitCode = -1;
  std::string Output;  // what it wrote to stdout and stderr, interleaved
};

// Runs argv (argv[0] looked up in PATH) to its end, with stdin from /dev/null
// and the environment ours plus extraEnv ("NAME=value", replacing ours).
commandResult runCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv = {});

// A running child whose stdin and stdout are pipes to us; its stderr is ours,
// so what it complains about shows in the test's output. Its stdin is never
// written: the child is expected to exit when it closes, which happens when
// this object goes or, should the test process die, with it.
class childProcess {
 public:
  struct started;
  // Starts argv (argv[0] looked up in PATH).
  static started start(const std::vector<std::string>& argv);

  // Ends the child (stdin closed, SIGTERM) and reaps it.
  ~childProcess();
  childProcess(const childProcess&) = delete;
  childProcess& operator=(const childProcess&) = delete;

  struct line {
    std::string Text;   // without the newline
    std::string Error;  // empty on success
  };
  // Reads one line of the child's stdout, waiting at most timeoutMs for it.
  // Fails when the child closes stdout or the time passes first.
  line readLine(int timeoutMs);

  pid_t pid() const { return Pid; }

 private:
  childProcess(pid_t pid, int stdinFd, int stdoutFd)
      : Pid(pid), StdinFd(stdinFd), StdoutFd(stdoutFd) {}
  pid_t Pid;
  int StdinFd;
  int StdoutFd;
  std::string Pending;  // read from stdout beyond the last line returned
};

struct childProcess::started {
  std::unique_ptr<childProcess> Child;  // null when it could not be started
  std::string Error;
};
