// The platform layer on Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sodium.h>

#include "konsol.h"
#include "konsol_files.h"

namespace konsol {

namespace {

error posixError(int code) { return makeError(std::strerror(code)); }

}  // namespace

const char pathSeparator = '/';

// The terminal already speaks UTF-8. What is left to prepare: a closed
// terminal or pipe must not end the program through SIGPIPE, since write
// errors on the console are to be ignored.
void setUtf8Console() { ::signal(SIGPIPE, SIG_IGN); }
void disableQuickEdit() {}

void writeOut(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::ptrdiff_t readIn(char* buf, std::size_t cap) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, cap);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : n;
  }
}

std::string executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

envValue getEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return {};
  return {v, true};
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string dirName(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.find_last_of('/');
  return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

result<std::vector<dirEntry>> listDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {{}, posixError(errno)};
  std::vector<dirEntry> out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      isDir = ::stat(joinPath(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::move(name), isDir});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const dirEntry& a, const dirEntry& b) { return a.Name < b.Name; });
  return {std::move(out), {}};
}

result<fileInfo> statPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {{}, posixError(errno)};
  return {{S_ISDIR(st.st_mode), static_cast<std::int64_t>(st.st_size),
           static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int32_t>(st.st_mtim.tv_nsec)},
          {}};
}

void closeHandle(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

result<inputFile> openRead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, posixError(errno)};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return {{}, posixError(EISDIR)};
  }
  inputFile f;
  f.Handle = fd;
  return {std::move(f), {}};
}

result<std::uint64_t> fileSize(inputFile& f) {
  struct stat st {};
  if (::fstat(static_cast<int>(f.Handle), &st) != 0) return {0, posixError(errno)};
  return {static_cast<std::uint64_t>(st.st_size), {}};
}

error readAt(inputFile& f, std::uint64_t offset, char* buf, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::pread(static_cast<int>(f.Handle), buf, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return posixError(errno);
    if (got == 0) return makeError("unexpected end of file");
    buf += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return {};
}

result<std::size_t> readNext(inputFile& f, char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(f.Handle), buf, n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {0, posixError(errno)};
    return {static_cast<std::size_t>(got), {}};
  }
}

std::string settingsText(std::string bytes) { return bytes; }

namespace {

error writeAllFd(int fd, std::string_view content) {
  while (!content.empty()) {
    std::size_t allowed = writeAllowance(content.size());
    if (allowed == 0) return posixError(ENOSPC);
    ssize_t n = ::write(fd, content.data(), allowed);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return posixError(errno);
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes the new file whole and flushes it to the disk.
error writeNewFile(const std::string& path, std::string_view content, int perms) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, perms);
  if (fd < 0) return posixError(errno);
  // The process's umask must not take bits away: the settings file is to
  // end up exactly 0600, the others 0644.
  error err;
  if (::fchmod(fd, static_cast<mode_t>(perms)) != 0) err = posixError(errno);
  if (!err) err = writeAllFd(fd, content);
  if (!err && ::fsync(fd) != 0) err = posixError(errno);
  if (::close(fd) != 0 && !err) err = posixError(errno);
  return err;
}

// A rename is on the disk only once the folder is; some file systems cannot
// flush a folder, and the file's own bytes are safe by then anyway.
void syncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

error writeFile(const std::string& path, std::string_view content, int perms) {
  std::string target = path;
  // A link is followed as an in-place write would have followed it.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  // A rename would replace a file the user marked read-only; writing into
  // it in place would have been refused, so this is refused too.
  if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT) return posixError(errno);
  auto [fresh, nameErr] = replacementPath(target);
  if (nameErr) return nameErr;
  error err = writeNewFile(fresh, content, perms);
  if (!err && ::rename(fresh.c_str(), target.c_str()) != 0) err = posixError(errno);
  if (err) {
    ::unlink(fresh.c_str());
    return err;
  }
  syncFolder(dirName(target));
  removeStaleReplacements(target);
  return {};
}

result<appendFile> openAppend(const std::string& path, openMode mode) {
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  if (mode == openMode::truncate) flags |= O_TRUNC;
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return {{}, posixError(errno)};
  appendFile f;
  f.Handle = fd;
  return {std::move(f), {}};
}

error appendBytes(appendFile& f, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(f.Handle), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return posixError(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

error makeDirs(const std::string& path) {
  if (path.empty()) return posixError(ENOENT);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? error{} : posixError(ENOTDIR);
  std::string parent = dirName(path);
  if (parent != path && parent != "." && parent != "/") {
    if (error err = makeDirs(parent)) return err;
  }
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return posixError(errno);
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return posixError(ENOTDIR);
  return {};
}

error renameReplace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return posixError(errno);
  return {};
}

error removeFile(const std::string& path) {
  // A read-only file can be unlinked on POSIX: only the folder's bits count.
  if (::unlink(path.c_str()) != 0) return posixError(errno);
  return {};
}

void adviseLargeBuffer(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // The advice covers whole pages only: round the start up and the end down.
  // Filling 11 MiB of fresh memory took 12 ms with 4 KiB pages and 4 ms with
  // large ones on a test machine, most of it in page faults.
  auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data, (void)size;
#endif
}

error randomBytes(void* buf, std::size_t n) {
  if (sodium_init() < 0) return makeError("random source unavailable");
  randombytes_buf(buf, n);
  return {};
}

std::int64_t wallNow() { return static_cast<std::int64_t>(::time(nullptr)); }

std::string localStamp(std::int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace konsol
