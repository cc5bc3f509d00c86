/*
 * Starts programs through posix_spawnp with their standard descriptors redirected, and collects
 * what they print. runCommand drains a single output pipe to its end and then reaps the child,
 * while childProcess::start hands the pid and the parent's two pipe ends to an object that reads
 * line by line and ends the child in its destructor. Both close the child's pipe ends in the
 * parent right after the spawn, whether or not it worked.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {

std::string errnoText(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Every pipe end is close-on-exec, so a child keeps only the ends dup2 gives
// it. Otherwise a later child would inherit the write end of a service's stdin
// and keep that service alive after the test process is gone.
int makePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

void closeBoth(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

struct spawnActions {
  posix_spawn_file_actions_t A;
  spawnActions() { posix_spawn_file_actions_init(&A); }
  ~spawnActions() { posix_spawn_file_actions_destroy(&A); }
};

// A null-terminated char* view of texts, which must outlive it.
std::vector<char*> cStrings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // The prefix keeps the '=', so an extra "PATHX=1" does not displace our "PATH=/bin", whose
    // prefix is "PATH=".
    std::string prefix = entry.substr(0, entry.find('=') + 1);
    bool replaced = std::any_of(extra.begin(), extra.end(),
                                [&](const std::string& x) { return x.rfind(prefix, 0) == 0; });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

int spawn(pid_t* pid, const std::vector<std::string>& argv, const spawnActions& actions,
          std::vector<std::string> env) {
  if (argv.empty()) return EINVAL;
  // posix_spawnp wants mutable char pointers, so they point into local copies that live until the
  // call returns. Its result is the error number itself, not errno.
  std::vector<std::string> args = argv;
  auto argp = cStrings(args);
  auto envp = cStrings(env);
  return posix_spawnp(pid, argp[0], &actions.A, nullptr, argp.data(), envp.data());
}

int reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137, as in a shell.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

commandResult runCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv) {
  int out[2];
  if (int err = makePipe(out)) return {-1, errnoText("pipe", err)};
  spawnActions actions;
  posix_spawn_file_actions_addopen(&actions.A, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.A, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions.A, out[1], 2);
  pid_t pid = 0;
  int err = spawn(&pid, argv, actions, environmentWith(extraEnv));
  // While the parent held this write end, the read loop below would never see the end of the
  // output.
  close(out[1]);
  if (err != 0) {
    close(out[0]);
    return {-1, errnoText(argv.empty() ? "(no command)" : argv[0].c_str(), err)};
  }
  commandResult r;
  char buf[4096];
  // Reading to the end comes before reaping: a child that fills the pipe blocks until someone
  // reads, so waiting for it first could hang both.
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.Output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  r.ExitCode = reap(pid);
  return r;
}

childProcess::started childProcess::start(const std::vector<std::string>& argv) {
  int in[2];
  int out[2];
  if (int err = makePipe(in)) return {nullptr, errnoText("pipe", err)};
  if (int err = makePipe(out)) {
    closeBoth(in);
    return {nullptr, errnoText("pipe", err)};
  }
  spawnActions actions;
  posix_spawn_file_actions_adddup2(&actions.A, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions.A, out[1], 1);
  pid_t pid = 0;
  int err = spawn(&pid, argv, actions, environmentWith({}));
  close(in[0]);
  close(out[1]);
  if (err != 0) {
    close(in[1]);
    close(out[0]);
    return {nullptr, errnoText(argv.empty() ? "(no command)" : argv[0].c_str(), err)};
  }
  return {std::unique_ptr<childProcess>(new childProcess(pid, in[1], out[0])), ""};
}

childProcess::~childProcess() {
  // Closing stdin and sending SIGTERM must come before reap, which blocks until the child has
  // ended.
  close(StdinFd);
  kill(Pid, SIGTERM);
  reap(Pid);
  close(StdoutFd);
}

childProcess::line childProcess::readLine(int timeoutMs) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Text already read is served first, so one read of "a\nb\nc" answers two calls without
    // polling and leaves "c" pending for the next read to complete.
    if (auto nl = Pending.find('\n'); nl != std::string::npos) {
      line l{Pending.substr(0, nl), ""};
      Pending.erase(0, nl + 1);
      return l;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return {"", "no line within " + std::to_string(timeoutMs) + " ms"};
    pollfd p{StdoutFd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return {"", errnoText("poll", errno)};
    // Back to the top, where the deadline, fixed once at entry, decides; partial data or
    // interrupted polls therefore never extend the wait.
    if (ready == 0) continue;
    char buf[4096];
    ssize_t n = read(StdoutFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {"", errnoText("read", errno)};
    if (n == 0) return {"", "it closed its stdout" + (Pending.empty() ? "" : " after: " + Pending)};
    Pending.append(buf, static_cast<size_t>(n));
  }
}
