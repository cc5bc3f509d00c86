#include "program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A hang guard only: a program that neither answers nor ends within it fails
// the test instead of stopping the whole run.
constexpr int patienceMs = 30000;
// The same for a program caught in a loop that prints without end.
constexpr std::size_t outputCap = 1 << 20;

struct spawnRequest {
  std::vector<std::string> Argv;
  std::vector<std::string> Env;  // "NAME=value"
  std::string Cwd;               // empty: the test's own
};

std::vector<std::string> envList(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

std::vector<std::string> commandOf(const programSandbox& box) {
  std::vector<std::string> argv = box.Launcher;
  argv.push_back(box.Exe);
  return argv;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Forks and execs; in the child, beforeExec (async-signal-safe calls only)
// sets up the standard descriptors.
template <class F>
pid_t spawn(spawnRequest what, F beforeExec) {
  std::vector<char*> argv = pointers(what.Argv);
  std::vector<char*> envp = pointers(what.Env);
  pid_t pid = ::fork();
  if (pid == 0) {
    beforeExec();
    if (!what.Cwd.empty() && ::chdir(what.Cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  return pid;
}

int statusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

enum class readEnd { reached, closed, silent };

// Reads what the child prints into run.Output until reached() holds, the
// output ends (from a terminal whose other side has closed, EIO), or,
// failing the test, the child stays silent too long or prints too much.
template <class Reached>
readEnd readUntil(int fd, programResult& run, Reached reached) {
  char buf[4096];
  while (!reached()) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, patienceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      ADD_FAILURE() << "the program stopped answering; its output so far:\n" << run.Output;
      return readEnd::silent;
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return readEnd::closed;
    run.Output.append(buf, static_cast<std::size_t>(n));
    if (run.Output.size() > outputCap) {
      ADD_FAILURE() << "the program printed without end; it began:\n" << run.Output.substr(0, 2000);
      return readEnd::silent;
    }
  }
  return readEnd::reached;
}

bool lineDone(const std::string& out, const std::string& text) {
  std::size_t at = out.find(text);
  return at != std::string::npos && out.find('\n', at) != std::string::npos;
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Reads to the end, or to the line holding stopAt; a program that printed it
// is killed, as is one that hangs, and one that closed its output is reaped.
void finish(pid_t pid, int fd, programResult& run, const std::string& stopAt) {
  readEnd end = readUntil(fd, run, [&] { return lineDone(run.Output, stopAt); });
  if (end != readEnd::closed) {
    run.Watching = end == readEnd::reached;
    stop(pid);
    return;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid) run.ExitCode = statusOf(status);
}

}  // namespace

programSandbox::programSandbox() : programSandbox(KONNEKTOR_EXE, "konnektor") {}

programSandbox::programSandbox(const std::string& program, const std::string& exeName)
    : BinDir(Dir / "bin"),
      Exe(Dir / ("bin/" + exeName)),
      Cwd(Dir / "cwd"),
      Home(Dir / "home/user"),
      ConfigHome(Dir / "config"),
      DataHome(Dir / "data") {
  std::error_code ec;
  fs::create_directories(BinDir, ec);
  fs::create_directories(Cwd, ec);
  fs::copy_file(program, Exe, ec);
  if (ec) ADD_FAILURE() << "copying " << program << ": " << ec.message();
  const char* path = std::getenv("PATH");
  Env = {{"PATH", path ? path : "/usr/bin:/bin"},
         {"HOME", Home},
         {"XDG_CONFIG_HOME", ConfigHome},
         {"XDG_DATA_HOME", DataHome},
         {"LANG", "C.UTF-8"},
         {"TZ", "UTC"}};
}

programResult runPiped(const programSandbox& box, const std::string& input,
                       const std::string& stopAt) {
  programResult run;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  pid_t pid = spawn({commandOf(box), envList(box.Env), box.Cwd}, [&] {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
  });
  ::close(in[0]);
  ::close(out[1]);
  if (pid > 0) {
    // The program reads its input in one go; a program that ends before
    // reading it must not take the test down with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < input.size();) {
      ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(in[1]);
  if (pid > 0) finish(pid, out[0], run, stopAt);
  ::close(out[0]);
  return run;
}

programResult runInTerminal(const programSandbox& box, const std::vector<ttyStep>& steps) {
  programResult run;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slaveName[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
    ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
    if (master >= 0) ::close(master);
    return run;
  }
  pid_t pid = spawn({commandOf(box), envList(box.Env), box.Cwd}, [&] {
    // A new session whose first terminal opened becomes its controlling
    // one, as a terminal window sets up its shell.
    ::setsid();
    int tty = ::open(slaveName, O_RDWR);
    if (tty < 0) ::_exit(125);
    ::dup2(tty, STDIN_FILENO);
    ::dup2(tty, STDOUT_FILENO);
    ::dup2(tty, STDERR_FILENO);
  });
  if (pid <= 0) {
    ::close(master);
    return run;
  }
  std::size_t seen = 0;
  for (const ttyStep& step : steps) {
    std::size_t at = std::string::npos;
    readEnd end = readUntil(master, run, [&] {
      at = run.Output.find(step.Await, seen);
      return at != std::string::npos;
    });
    if (end != readEnd::reached) {
      ADD_FAILURE() << "never printed: " << step.Await << "\noutput:\n" << run.Output;
      stop(pid);
      ::close(master);
      return run;
    }
    seen = at + step.Await.size();
    if (::write(master, step.Type.data(), step.Type.size()) !=
        static_cast<ssize_t>(step.Type.size()))
      ADD_FAILURE() << "typing into the terminal: " << std::strerror(errno);
  }
  finish(pid, master, run, watchMark);
  ::close(master);
  return run;
}
