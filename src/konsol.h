// The platform layer: everything that differs between Windows and Linux, as a
// handful of free functions. Texts are UTF-8 on both sides; the Windows file
// converts to UTF-16 at this boundary. No platform type appears here.
#pragma once

#include <cstddef>
#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace konsol {

// --- Console --------------------------------------------------------------

// Switches the console's output code page to UTF-8 (65001); the result is
// ignored. Nothing to do on Linux, whose terminals already speak UTF-8.
void setUtf8Console();
// Keeps a click into the console window from freezing the program's output.
// Only Windows has such a mode; elsewhere, and without a console, a no-op.
void disableQuickEdit();
// Writes the bytes to standard output in one call; errors are ignored.
void writeOut(std::string_view bytes);
// Reads up to cap bytes of standard input. Returns the count, 0 at the end of
// input, or -1 on a read error.
std::ptrdiff_t readIn(char* buf, std::size_t cap);

// --- Process --------------------------------------------------------------

// The running executable's full path, or "" when it can't be had.
std::string executablePath();
// An environment variable's value; Present tells an empty value from none.
struct envValue {
  std::string Value;
  bool Present = false;
};
envValue getEnv(const char* name);

// --- Paths ----------------------------------------------------------------

extern const char pathSeparator;  // '\\' on Windows, '/' elsewhere
// dir + separator + name (no separator doubled when dir already ends in one).
std::string joinPath(const std::string& dir, const std::string& name);
// The directory part of a path; "." when it has none (an empty path too).
std::string dirName(const std::string& path);
// The last element of a path.
std::string baseName(const std::string& path);

// --- Files ----------------------------------------------------------------

// Closes a file handle that this layer gave out.
void closeHandle(std::intptr_t handle);

// An open file that closes itself; the tag keeps files for reading and for
// appending apart as types. -1 is no file, as on both platforms.
template <class Tag>
class ownedHandle {
 public:
  ownedHandle() = default;
  ownedHandle(ownedHandle&& other) noexcept : Handle(other.Handle) { other.Handle = -1; }
  ownedHandle& operator=(ownedHandle&& other) noexcept {
    if (this != &other) {
      close();
      Handle = other.Handle;
      other.Handle = -1;
    }
    return *this;
  }
  ownedHandle(const ownedHandle&) = delete;
  ownedHandle& operator=(const ownedHandle&) = delete;
  ~ownedHandle() { close(); }
  void close() {
    if (Handle != -1) closeHandle(Handle);
    Handle = -1;
  }
  bool isOpen() const { return Handle != -1; }
  std::intptr_t Handle = -1;
};

struct dirEntry {
  std::string Name;
  bool IsDir = false;
};
// The folder's entries, "." and ".." left out, in ascending byte order.
result<std::vector<dirEntry>> listDir(const std::string& dir);

// A moment as whole seconds since 1970-01-01 00:00:00 UTC (rounded down) and
// the nanoseconds after that second. Kept apart, the two order every time a
// file system can store, years 1600 and 30000 included; one 64-bit count of
// nanoseconds would end in 1677 and 2262.
struct fileTime {
  std::int64_t Sec = 0;
  std::int32_t Nsec = 0;  // 0..999999999
  auto operator<=>(const fileTime&) const = default;
};
// The wall clock's time point as a fileTime.
fileTime fileTimeOf(std::chrono::system_clock::time_point t);
// The moment the given whole seconds before t: no arithmetic that a file's
// own time, which may lie in any century, could overflow.
inline fileTime secondsBefore(fileTime t, std::int64_t seconds) { return {t.Sec - seconds, t.Nsec}; }

struct fileInfo {
  bool IsDir = false;
  std::int64_t Size = 0;
  std::int64_t MTime = 0;     // whole seconds since 1970-01-01 00:00:00 UTC
  std::int32_t MTimeNsec = 0;  // the nanoseconds after MTime, for ordering and ages
  fileTime modified() const { return {MTime, MTimeNsec}; }
};
result<fileInfo> statPath(const std::string& path);

// A file open for positioned reads. Other programs may write, rename,
// replace and delete the file while it is open (Windows sharing modes), so
// the program is never in the way of a save.
using inputFile = ownedHandle<struct inputTag>;
result<inputFile> openRead(const std::string& path);
result<std::uint64_t> fileSize(inputFile& f);
// Reads exactly n bytes at offset; anything short is an error.
error readAt(inputFile& f, std::uint64_t offset, char* buf, std::size_t n);

// Reads up to n bytes from where the last read ended; 0 at the end of the file.
result<std::size_t> readNext(inputFile& f, char* buf, std::size_t n);

// Appends the file's bytes from its start to out, at most maxBytes of them
// (all by default). out grows once, to what it must hold; on an error it
// may hold part of the file.
error readFileInto(const std::string& path, std::string& out, std::uint64_t maxBytes = UINT64_MAX);
// The file's bytes from its start, at most maxBytes of them.
inline result<std::string> readFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX) {
  std::string out;
  if (error err = readFileInto(path, out, maxBytes)) return {{}, err};
  return {std::move(out), {}};
}
// A settings file's bytes as UTF-8 text. On Windows a file written by hand
// may be in another form Notepad saves: one that starts with the UTF-16
// byte-order mark is UTF-16, and one that is not valid UTF-8 is taken in the
// ANSI code page. On Linux names are bytes, and the bytes stay as they are.
std::string settingsText(std::string bytes);
// Replaces the whole file with content and the given permission bits. The
// bytes go to a new file in the same folder, which is flushed to the disk and
// then renamed over the old one: on any failure (a full disk, a power cut) the
// old file stays as it was, byte for byte, and the new one is removed. A file
// that could not be written into in place (marked read-only for this user)
// is not replaced either: an error. A successful write removes what an
// earlier, interrupted write of the same file left behind.
error writeFile(const std::string& path, std::string_view content, int perms);
// For tests: whole-file writes fail as on a full disk once bytes more bytes
// have been written, counted over all of them; a negative count switches
// this off (the default).
void failWritesAfterForTest(std::int64_t bytes);

// A file open for writing at its end, as the log is.
using appendFile = ownedHandle<struct appendTag>;
enum class openMode { append, truncate };
// Opens (creating with 0644) for appending, or empties it first.
result<appendFile> openAppend(const std::string& path, openMode mode);
// Writes the bytes at the end in one call, unbuffered.
error appendBytes(appendFile& f, std::string_view bytes);

// Creates the folder and every missing parent (0755). An existing folder is
// fine; a path naming an existing file fails.
error makeDirs(const std::string& path);
// Renames, replacing a file of the target name.
error renameReplace(const std::string& from, const std::string& to);
// Removes a file, a read-only one too.
error removeFile(const std::string& path);

// --- Key protection -------------------------------------------------------

// Protects bytes so that only the same user on the same computer can open
// them again; anything else ends in an error and no bytes.
result<std::string> protectKey(std::string_view plain);
result<std::string> unprotectKey(std::string_view protectedBytes);

// --- Memory ---------------------------------------------------------------

// A hint that the buffer is about to be filled whole, as a slimmed workbook
// is: the system may back it with large pages, which saves most of the page
// faults of filling megabytes of fresh memory. Behaviour never depends on
// it; where the system has no such hint (Windows), it does nothing.
void adviseLargeBuffer(void* data, std::size_t size);

// --- Randomness and time --------------------------------------------------

// Fills buf from the system's cryptographic random source.
error randomBytes(void* buf, std::size_t n);
// The wall clock, whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t wallNow();
// Local time of a moment as "YYYY-MM-DD hh:mm:ss".
std::string localStamp(std::int64_t unixSeconds);

// --- Start at logon -------------------------------------------------------

// The folder the setup offers when the user just presses Enter.
std::string defaultFolder();
// Makes the running program start when the user logs on, replacing an
// earlier entry.
error installAutostart();

}  // namespace konsol
