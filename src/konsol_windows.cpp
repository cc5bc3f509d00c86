// The platform layer on Windows. Every text crosses this boundary as UTF-8
// and goes into the system as UTF-16 through the wide (-W) calls, so Uzbek
// and Cyrillic folder and file names work; the -A calls would pass them
// through the ANSI code page and break them.
#include <windows.h>

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "konsol.h"
#include "konsol_files.h"
#include "konsol_windows.h"

namespace konsol {

namespace {

// FILETIME counts 100 ns since 1601-01-01; Unix time starts 11644473600 s later.
constexpr std::int64_t unixEpochTicks = 116444736000000000LL;

// A FILETIME as whole Unix seconds and the rest, exact for every tick count:
// ticks 0 (1601) and those of the year 30000 alike.
fileTime unixTime(FILETIME ft) {
  std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr std::uint64_t ticksPerSecond = 10000000;
  constexpr std::int64_t epochSeconds = unixEpochTicks / ticksPerSecond;
  return {static_cast<std::int64_t>(ticks / ticksPerSecond) - epochSeconds,
          static_cast<std::int32_t>(ticks % ticksPerSecond * 100)};
}

error lastError() { return windowsError(GetLastError()); }

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

error windowsError(unsigned long code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n ? narrow(std::wstring_view(text, n)) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) return errorf("Windows error %d", static_cast<int>(code));
  return errorf("%s (%d)", message, static_cast<int>(code));
}

const char pathSeparator = '\\';

// --- Console ---

void setUtf8Console() {
  // Fails (returns 0) when stdout is a pipe rather than a console: no matter.
  (void)SetConsoleOutputCP(CP_UTF8);
  // Nothing here writes through the C runtime, but should anything do, it
  // must not turn LF into CR LF.
  (void)_setmode(_fileno(stdout), _O_BINARY);
}

void disableQuickEdit() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !in || !GetConsoleMode(in, &mode)) return;
  // ENABLE_EXTENDED_FLAGS makes the console take the QuickEdit bit from this
  // call; the line-input, echo and processed-input bits stay as they were,
  // since the setup dialogue reads whole lines.
  (void)SetConsoleMode(in, (mode | ENABLE_EXTENDED_FLAGS) & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE));
}

bool isConsole(void* handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != FALSE;
}

std::vector<std::wstring_view> consolePieces(std::wstring_view text, std::size_t maxUnits) {
  std::vector<std::wstring_view> pieces;
  while (!text.empty()) {
    std::size_t n = std::min(text.size(), std::max<std::size_t>(maxUnits, 1));
    if (n < text.size() && n > 1 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    pieces.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return pieces;
}

namespace {

// Well under the 64 KB a console call may carry on older Windows.
constexpr std::size_t consolePieceUnits = 8192;

}  // namespace

void writeOut(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || !out) return;
  if (isConsole(out)) {
    // Windows 7's console, given UTF-8 through WriteFile, reports the
    // characters written rather than the bytes, so going on from that count
    // repeats the tail of every line with non-ASCII text. As UTF-16 the text
    // needs no code page, and each piece goes out once: the count that comes
    // back never moves the text on or back. Callers pass whole lines.
    std::wstring text = widen(bytes);
    for (std::wstring_view piece : consolePieces(text, consolePieceUnits)) {
      DWORD done = 0;
      if (!WriteConsoleW(out, piece.data(), static_cast<DWORD>(piece.size()), &done, nullptr)) return;
    }
    return;
  }
  // A pipe or a file takes the UTF-8 bytes as they are, one WriteFile for
  // the whole line; a pipe may take less, and then the rest follows.
  while (!bytes.empty()) {
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(out, bytes.data(), want, &done, nullptr) || done == 0) return;
    bytes.remove_prefix(done);
  }
}

namespace {

// What a console read gave beyond the caller's buffer, as UTF-8.
std::string pendingInput;

// A console hands out typed text in its input code page through ReadFile;
// ReadConsoleW gives it as UTF-16, whatever the code page.
std::ptrdiff_t readConsoleUtf8(HANDLE in) {
  static wchar_t highSurrogate = 0;
  wchar_t buf[1024];
  std::size_t start = 0;
  if (highSurrogate) buf[start++] = highSurrogate, highSurrogate = 0;
  DWORD got = 0;
  if (!ReadConsoleW(in, buf + start, static_cast<DWORD>(std::size(buf) - start), &got, nullptr))
    return -1;
  if (got == 0) return 0;
  std::size_t n = start + got;
  if (buf[n - 1] >= 0xD800 && buf[n - 1] <= 0xDBFF) highSurrogate = buf[--n];
  pendingInput += narrow(std::wstring_view(buf, n));
  return 1;
}

}  // namespace

std::ptrdiff_t readIn(char* buf, std::size_t cap) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == INVALID_HANDLE_VALUE || !in) return -1;
  DWORD mode = 0;
  if (pendingInput.empty() && GetConsoleMode(in, &mode)) {
    std::ptrdiff_t r = readConsoleUtf8(in);
    if (r <= 0) return r;
  }
  if (!pendingInput.empty()) {
    std::size_t n = std::min(cap, pendingInput.size());
    std::copy_n(pendingInput.data(), n, buf);
    pendingInput.erase(0, n);
    return static_cast<std::ptrdiff_t>(n);
  }
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(cap, 1u << 30));
  if (!ReadFile(in, buf, want, &got, nullptr)) {
    // The writer closing its end of a pipe is the end of input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

// --- Process ---

std::string executablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

envValue getEnv(const char* name) {
  std::wstring wname = widen(name);
  std::wstring buf(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return {};
      return {"", true};
    }
    if (n < buf.size()) return {narrow(std::wstring_view(buf.data(), n)), true};
    buf.resize(n);
  }
}

// --- Paths ---

std::string joinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && isSeparator(dir.back())) return dir + name;
  return dir + "\\" + name;
}

std::string dirName(const std::string& path) {
  auto sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return ".";
  // The root keeps its separator: "\" and "C:\".
  if (sep == 0) return path.substr(0, 1);
  if (sep == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, sep);
}

std::string baseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && isSeparator(p.back())) p.pop_back();
  auto sep = p.find_last_of("\\/");
  return sep == std::string::npos || p.size() == 1 ? p : p.substr(sep + 1);
}

// --- Files ---

result<std::vector<dirEntry>> listDir(const std::string& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(widen(joinPath(dir, "*")).c_str(), FindExInfoBasic, &fd,
                              FindExSearchNameMatch, nullptr, 0);
  std::vector<dirEntry> out;
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // A drive's root has no "." and "..": an empty one lists as not found.
    if (code == ERROR_FILE_NOT_FOUND) return {std::move(out), {}};
    return {{}, windowsError(code)};
  }
  do {
    std::wstring_view name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    out.push_back({narrow(name), (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(h, &fd));
  DWORD code = GetLastError();
  FindClose(h);
  if (code != ERROR_NO_MORE_FILES) return {{}, windowsError(code)};
  std::sort(out.begin(), out.end(),
            [](const dirEntry& a, const dirEntry& b) { return a.Name < b.Name; });
  return {std::move(out), {}};
}

result<fileInfo> statPath(const std::string& path) {
  // Reads the folder's record of the file, so it works while another program
  // holds the file open without any sharing.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data))
    return {{}, lastError()};
  fileTime t = unixTime(data.ftLastWriteTime);
  std::int64_t size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  return {{(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, size, t.Sec, t.Nsec}, {}};
}

void closeHandle(std::intptr_t handle) { CloseHandle(handleOf(handle)); }

result<inputFile> openRead(const std::string& path) {
  // Full sharing: 1C or Excel may save, rename, replace or delete the file
  // while it is being read; the read may then fail, the save never does.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {{}, lastError()};
  inputFile f;
  f.Handle = reinterpret_cast<std::intptr_t>(h);
  return {std::move(f), {}};
}

result<std::uint64_t> fileSize(inputFile& f) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleOf(f.Handle), &size)) return {0, lastError()};
  return {static_cast<std::uint64_t>(size.QuadPart), {}};
}

error readAt(inputFile& f, std::uint64_t offset, char* buf, std::size_t n) {
  while (n > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!ReadFile(handleOf(f.Handle), buf, want, &got, &at)) {
      DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF) return makeError("unexpected end of file");
      return windowsError(code);
    }
    if (got == 0) return makeError("unexpected end of file");
    buf += got;
    n -= got;
    offset += got;
  }
  return {};
}

// Windows has no hint like Linux's transparent large pages for ordinary
// heap memory, so there is nothing to do.
void adviseLargeBuffer(void*, std::size_t) {}

result<std::size_t> readNext(inputFile& f, char* buf, std::size_t n) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!ReadFile(handleOf(f.Handle), buf, want, &got, nullptr)) return {0, lastError()};
  return {got, {}};
}

namespace {

// Windows has no permission bits; a mode without the owner's write bit gives
// a read-only file, and the folder's access rules do the rest.
DWORD attributesFor(int perms) {
  return (perms & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

error writeAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(h, bytes.data(), want, &done, nullptr)) return lastError();
    bytes.remove_prefix(done);
  }
  return {};
}

// Writes the new file whole and flushes it to the disk.
error writeNewFile(const std::wstring& path, std::string_view content, int perms) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributesFor(perms),
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return lastError();
  error err;
  while (!err && !content.empty()) {
    std::size_t allowed = writeAllowance(content.size());
    if (allowed == 0) err = windowsError(ERROR_DISK_FULL);
    else err = writeAll(h, content.substr(0, allowed));
    content.remove_prefix(allowed);
  }
  if (!err && !FlushFileBuffers(h)) err = lastError();
  if (!CloseHandle(h) && !err) err = lastError();
  return err;
}

}  // namespace

error writeFile(const std::string& path, std::string_view content, int perms) {
  std::wstring target = widen(path);
  // Rewriting a file marked read-only in place is refused; the rename below
  // must not get round that.
  DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    return windowsError(ERROR_ACCESS_DENIED);
  auto [fresh, nameErr] = replacementPath(path);
  if (nameErr) return nameErr;
  std::wstring wfresh = widen(fresh);
  error err = writeNewFile(wfresh, content, perms);
  // The replacing move fails with a sharing violation while another program
  // holds the old file open without delete sharing; the old file then stays.
  if (!err && !MoveFileExW(wfresh.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = lastError();
  if (err) {
    (void)removeFile(fresh);
    return err;
  }
  removeStaleReplacements(path);
  return {};
}

result<appendFile> openAppend(const std::string& path, openMode mode) {
  std::wstring wpath = widen(path);
  if (mode == openMode::truncate) {
    // Append-only access cannot truncate; empty the file first.
    HANDLE t = CreateFileW(wpath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (t == INVALID_HANDLE_VALUE) return {{}, lastError()};
    CloseHandle(t);
  }
  // Others may read the log (and even delete it) while it is open.
  HANDLE h = CreateFileW(wpath.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {{}, lastError()};
  appendFile f;
  f.Handle = reinterpret_cast<std::intptr_t>(h);
  return {std::move(f), {}};
}

error appendBytes(appendFile& f, std::string_view bytes) { return writeAll(handleOf(f.Handle), bytes); }

namespace {

enum class pathKind { missing, file, folder };

pathKind kindOf(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return pathKind::missing;
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? pathKind::folder : pathKind::file;
}

}  // namespace

error makeDirs(const std::string& path) {
  if (path.empty()) return windowsError(ERROR_PATH_NOT_FOUND);
  std::wstring wpath = widen(path);
  switch (kindOf(wpath)) {
    case pathKind::folder: return {};
    case pathKind::file: return windowsError(ERROR_ALREADY_EXISTS);
    case pathKind::missing: break;
  }
  std::string parent = dirName(path);
  if (parent != path && parent != ".") {
    if (error err = makeDirs(parent)) return err;
  }
  if (!CreateDirectoryW(wpath.c_str(), nullptr)) {
    DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS || kindOf(wpath) != pathKind::folder) return windowsError(code);
  }
  return {};
}

error renameReplace(const std::string& from, const std::string& to) {
  // std::filesystem::rename of GCC 12 does not replace an existing target
  // here ("Permission denied"); MoveFileExW does.
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return lastError();
  return {};
}

error removeFile(const std::string& path) {
  std::wstring wpath = widen(path);
  if (DeleteFileW(wpath.c_str())) return {};
  error first = lastError();
  DWORD attrs = GetFileAttributesW(wpath.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY)) return first;
  if (!SetFileAttributesW(wpath.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
    return first;
  if (DeleteFileW(wpath.c_str())) return {};
  error second = lastError();
  (void)SetFileAttributesW(wpath.c_str(), attrs);  // leave it as it was found
  return second;
}

// --- Randomness and time ---

error randomBytes(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
    NTSTATUS st = BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st != 0) return errorf("BCryptGenRandom failed: 0x%08x", static_cast<unsigned>(st));
    p += chunk;
    n -= chunk;
  }
  return {};
}

namespace {

using fileTimeFn = void(WINAPI*)(LPFILETIME);

// The precise clock exists from Windows 8 on. Imported, it would keep the
// program from starting on Windows 7 at all ("entry point not found"), so it
// is looked up in kernel32, loaded into every process, and the older clock,
// good to the timer tick, stands in where it is missing.
fileTimeFn systemClock() {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  FARPROC precise = kernel32 ? GetProcAddress(kernel32, "GetSystemTimePreciseAsFileTime") : nullptr;
  return precise ? functionCast<fileTimeFn>(precise) : &GetSystemTimeAsFileTime;
}

}  // namespace

std::int64_t wallNow() {
  static const fileTimeFn clock = systemClock();
  FILETIME ft;
  clock(&ft);
  return unixTime(ft).Sec;
}

std::string localStamp(std::int64_t unixSeconds) {
  // time_t of the 32-bit C runtime is 32 bits wide and ends in 2038; the
  // 64-bit call takes the whole range in both builds.
  __time64_t t = unixSeconds;
  std::tm tm{};
  if (_localtime64_s(&tm, &t) != 0) return "0000-00-00 00:00:00";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace konsol
