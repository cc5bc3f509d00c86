// The platform layer on Windows, run under wine in CI. Fixtures are made with
// the wide Windows calls directly, so the layer is checked against the system
// rather than against itself.
#include <windows.h>

#include <dpapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "app.h"
#include "file_time.h"
#include "konsol.h"
#include "konsol_windows.h"
#include "settings.h"
#include "temp_dir.h"
#include "watcher.h"

namespace {

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::wstring W(const std::string& s) { return konsol::widen(s); }

bool exists(const std::string& path) {
  return GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Opens the file as another program would, with the given sharing.
HANDLE holdOpen(const std::string& path, DWORD access, DWORD share) {
  return CreateFileW(W(path).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

FILETIME fileTimeOf(std::int64_t unixNs) {
  std::uint64_t ticks = static_cast<std::uint64_t>(unixNs / 100 + 116444736000000000LL);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void setMTime(const std::string& path, std::int64_t unixNs) {
  HANDLE h = CreateFileW(W(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  FILETIME ft = fileTimeOf(unixNs);
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  CloseHandle(h);
}

// Protects with other entropy than the program's, straight through crypt32.
std::string protectWithEntropy(const std::string& plain, const std::string& entropy) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB extra{static_cast<DWORD>(entropy.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{0, nullptr};
  if (!CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return {};
  std::string blob(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return blob;
}

}  // namespace

// --- Key protection ---
// Under wine the data-protection API is not bound to a Windows user: a blob
// made in one wine prefix opens in another, so "another user or computer
// fails" cannot be shown here; wrong entropy and damaged data can.

TEST(windowsKey, roundTripGivesTheKeyBack) {
  const std::string key = "1c-kalit-\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87-0123456789abcdef";
  auto [sealed, err] = konsol::protectKey(key);
  ASSERT_FALSE(err) << err.Message;
  EXPECT_EQ(sealed.find(key), std::string::npos) << "the key stands in the protected form";
  auto [opened, openErr] = konsol::unprotectKey(sealed);
  ASSERT_FALSE(openErr) << openErr.Message;
  EXPECT_EQ(opened, key);
}

TEST(windowsKey, emptyInputRoundTrips) {
  if (underWine()) GTEST_SKIP() << "wine's CryptProtectData refuses an empty input; Windows accepts it";
  auto [sealed, err] = konsol::protectKey("");
  ASSERT_FALSE(err) << err.Message;
  auto [opened, openErr] = konsol::unprotectKey(sealed);
  ASSERT_FALSE(openErr) << openErr.Message;
  EXPECT_EQ(opened, "");
}

TEST(windowsKey, otherEntropyDoesNotOpen) {
  std::string sealed = protectWithEntropy("kalit", "another-26-byte-entropy-xx");
  ASSERT_FALSE(sealed.empty());
  auto [opened, err] = konsol::unprotectKey(sealed);
  EXPECT_TRUE(err);
  EXPECT_FALSE(err.Message.empty());
  EXPECT_EQ(opened, "");
}

TEST(windowsKey, damagedOrCutBlobFailsWithNoBytes) {
  auto [sealed, err] = konsol::protectKey("kalit-0123456789");
  ASSERT_FALSE(err) << err.Message;
  // The tail carries the blob's signature; some header bytes are not checked
  // by every implementation, so the damage goes at the end.
  for (std::size_t back = 1; back <= 16; ++back) {
    std::string damaged = sealed;
    damaged[damaged.size() - back] ^= 0x5A;
    auto [opened, openErr] = konsol::unprotectKey(damaged);
    EXPECT_TRUE(openErr) << "byte " << back << " from the end";
    EXPECT_EQ(opened, "") << "byte " << back << " from the end";
  }
  for (std::string cut : {sealed.substr(0, sealed.size() - 1), std::string(), std::string("x")}) {
    auto [opened, openErr] = konsol::unprotectKey(cut);
    EXPECT_TRUE(openErr) << cut.size() << " bytes";
    EXPECT_EQ(opened, "");
  }
}

// A plain key migrated to kalit_shifr and read back: configTest in
// settings_test.cpp, which runs here as well.

TEST(windowsKey, failedRewriteKeepsThePlainKeyQuietly) {
  // Another program holds the settings file open for reading without letting
  // others write: the plain key is read, but the protected form can't be
  // written. (The Linux test makes protection itself fail instead.)
  scopedTempDir dir;
  std::string saved = exeDir;
  exeDir = dir.str();
  std::string file = dir / "konnektor_sozlama.txt";
  writeTestFile(file, "kalit=abc\r\npapka=C:\\Narx\r\n");
  HANDLE holder = holdOpen(file, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ::testing::internal::CaptureStdout();
  config c = loadConfig();
  std::string printed = ::testing::internal::GetCapturedStdout();
  CloseHandle(holder);
  exeDir = saved;
  EXPECT_TRUE(c.Ok);
  EXPECT_EQ(c.Key, "abc");
  EXPECT_EQ(printed, "") << "no notice";
  EXPECT_EQ(readTestFile(file), "kalit=abc\r\npapka=C:\\Narx\r\n");
  auto [entries, err] = konsol::listDir(dir.str());
  ASSERT_FALSE(err) << err.Message;
  ASSERT_EQ(entries.size(), 1u) << "the new file written beside it is removed again";
  EXPECT_EQ(entries[0].Name, "konnektor_sozlama.txt");
}

// --- Files ---

TEST(windowsFiles, replacingMoveAndReadOnlyDelete) {
  scopedTempDir dir;
  writeTestFile(dir / "new.xlsx", "new");
  writeTestFile(dir / "old.xlsx", "old");
  EXPECT_FALSE(konsol::renameReplace(dir / "new.xlsx", dir / "old.xlsx"));
  EXPECT_EQ(readTestFile(dir / "old.xlsx"), "new");
  EXPECT_FALSE(exists(dir / "new.xlsx"));
  EXPECT_TRUE(konsol::renameReplace(dir / "missing.xlsx", dir / "old.xlsx"));

  std::string ro = dir / "eski.csv";
  writeTestFile(ro, "x");
  ASSERT_TRUE(SetFileAttributesW(W(ro).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_FALSE(DeleteFileW(W(ro).c_str())) << "the fixture must resist a plain delete";
  EXPECT_FALSE(konsol::removeFile(ro));
  EXPECT_FALSE(exists(ro));
  EXPECT_TRUE(konsol::removeFile(ro)) << "a missing file";
}

TEST(windowsFiles, failedDeleteLeavesTheReadOnlyMark) {
  scopedTempDir dir;
  std::string ro = dir / "band.csv";
  writeTestFile(ro, "x");
  ASSERT_TRUE(SetFileAttributesW(W(ro).c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE h = holdOpen(ro, GENERIC_READ, FILE_SHARE_READ);  // no delete sharing
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(konsol::removeFile(ro));
  CloseHandle(h);
  EXPECT_TRUE(exists(ro));
  EXPECT_TRUE(GetFileAttributesW(W(ro).c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(W(ro).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(windowsFiles, cyrillicAndUzbekNamesListedReadAndMoved) {
  scopedTempDir dir;
  // "Прайс Oʻzbek" with the Uzbek modifier letter U+02BB, and two price files.
  std::string folder = dir / "\xD0\x9F\xD1\x80\xD0\xB0\xD0\xB9\xD1\x81 O\xCA\xBBzbek";
  std::string narx = "\xD0\xBD\xD0\xB0\xD1\x80\xD1\x85.xlsx";  // нарх.xlsx
  std::string uzbek = "\xD0\x8E\xD0\xB7\xD0\xB1\xD0\xB5\xD0\xBA.csv";  // Ўзбек.csv
  ASSERT_TRUE(CreateDirectoryW(W(folder).c_str(), nullptr));
  for (const auto& [name, body] : {std::pair{narx, std::string("xlsx-bytes")}, {uzbek, "a;b\r\n"}}) {
    HANDLE h = CreateFileW(W(folder + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    DWORD done = 0;
    WriteFile(h, body.data(), static_cast<DWORD>(body.size()), &done, nullptr);
    CloseHandle(h);
  }
  const std::int64_t older = 1600000000LL * 1000000000 + 250000000;
  setMTime(folder + "\\" + uzbek, older);
  setMTime(folder + "\\" + narx, older + 1000000000);

  auto [entries, err] = konsol::listDir(folder);
  ASSERT_FALSE(err) << err.Message;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, uzbek) << "Ў (D0 8E) sorts before н (D0 BD)";
  EXPECT_EQ(entries[1].Name, narx);

  priceFile f = newestFile(folder);
  EXPECT_EQ(f.Name, narx);
  EXPECT_EQ(f.Path, folder + "\\" + narx);
  EXPECT_EQ(f.Info.Size, 10);
  EXPECT_EQ(f.Info.MTime, 1600000001);
  auto [bytes, readErr] = konsol::readFile(f.Path);
  ASSERT_FALSE(readErr) << readErr.Message;
  EXPECT_EQ(bytes, "xlsx-bytes");

  std::string sent = konsol::joinPath(folder, "_yuborilgan");
  ASSERT_FALSE(konsol::makeDirs(sent));
  ASSERT_FALSE(konsol::renameReplace(folder + "\\" + uzbek, konsol::joinPath(sent, uzbek)));
  EXPECT_TRUE(exists(sent + "\\" + uzbek));
  auto [info, statErr] = konsol::statPath(konsol::joinPath(sent, uzbek));
  ASSERT_FALSE(statErr) << statErr.Message;
  EXPECT_EQ(info.MTime, 1600000000) << "a move keeps the modification time";
  EXPECT_EQ(info.MTimeNsec, 250000000) << "a move keeps the modification time";
}

namespace {

void setTicks(const std::string& path, std::uint64_t ticks) {
  HANDLE h = CreateFileW(W(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &ft)) << ticks;
  CloseHandle(h);
}

}  // namespace

TEST(windowsFiles, statGivesUnixTimesOverTheWholeRange) {
  scopedTempDir dir(fullTimeRangeBase());
  std::string file = dir / "t.csv";
  writeTestFile(file, "12345");
  // A FILETIME of 0 cannot be set: SetFileTime takes it for "leave the time
  // as it is". Tick 1 is the earliest time a file can carry.
  constexpr std::uint64_t epoch = 116444736000000000ULL;
  struct {
    std::uint64_t Ticks;
    std::int64_t Sec;
    std::int32_t Nsec;
  } cases[] = {
      {epoch + 16148343671234567ULL, 1614834367, 123456700},  // 2021-03-04 05:06:07.1234567 UTC
      {epoch, 0, 0},
      {epoch - 5000000, -1, 500000000},  // half a second before 1970: seconds round down
      {1, -11644473600LL, 100},          // 1601-01-01 00:00:00.0000001
      {epoch + 10413792000ULL * 10000000 + 3, 10413792000LL, 300},  // 2300-01-01
      {0x7FFFFFFFFFFFFFFFULL, 922337203685LL - 11644473600LL, 477580700},  // the year 30828
  };
  for (const auto& c : cases) {
    setTicks(file, c.Ticks);
    auto [info, err] = konsol::statPath(file);
    ASSERT_FALSE(err) << err.Message;
    EXPECT_EQ(info.MTime, c.Sec) << c.Ticks;
    EXPECT_EQ(info.MTimeNsec, c.Nsec) << c.Ticks;
    EXPECT_EQ(info.Size, 5);
    EXPECT_FALSE(info.IsDir);
  }
  auto [d, err] = konsol::statPath(dir.str());
  EXPECT_FALSE(err);
  EXPECT_TRUE(d.IsDir);
  EXPECT_TRUE(konsol::statPath(dir / "missing").Err);
}

namespace {

// The two ways a program saves a new version over a file: ReplaceFileW, and
// moving the old file aside, the new one into place, and deleting the old.
// (A plain MoveFileExW onto a file that is open fails on Windows whatever the
// reader's sharing, so no program that saves safely relies on it.)
bool replaceFileSave(const std::string& target, const std::string& fresh) {
  return ReplaceFileW(W(target).c_str(), W(fresh).c_str(), nullptr, 0, nullptr, nullptr);
}
bool asideSave(const std::string& target, const std::string& fresh) {
  return MoveFileExW(W(target).c_str(), W(target + ".bak").c_str(), MOVEFILE_REPLACE_EXISTING) &&
         MoveFileExW(W(fresh).c_str(), W(target).c_str(), MOVEFILE_REPLACE_EXISTING) &&
         DeleteFileW(W(target + ".bak").c_str());
}

}  // namespace

TEST(windowsFiles, replacingSaveSucceedsWhileTheReaderHasTheFileOpen) {
  scopedTempDir dir;
  std::string price = dir / "narx.xlsx";
  writeTestFile(price, "version-1");
  {
    auto [reader, err] = konsol::openRead(price);
    ASSERT_FALSE(err) << err.Message;
    char head[4];
    ASSERT_FALSE(konsol::readAt(reader, 0, head, sizeof head));
    writeTestFile(dir / "narx.tmp", "version-2");
    EXPECT_TRUE(replaceFileSave(price, dir / "narx.tmp")) << "error " << GetLastError();
    writeTestFile(dir / "narx.tmp", "version-3");
    EXPECT_TRUE(asideSave(price, dir / "narx.tmp")) << "error " << GetLastError();
    EXPECT_TRUE(DeleteFileW(W(price).c_str())) << "even a delete; error " << GetLastError();
  }
  EXPECT_FALSE(exists(price));

  // A reader that shares reading and writing only would have made both fail.
  writeTestFile(price, "version-1");
  HANDLE strict = holdOpen(price, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(strict, INVALID_HANDLE_VALUE);
  writeTestFile(dir / "narx.tmp", "version-2");
  EXPECT_FALSE(replaceFileSave(price, dir / "narx.tmp"));
  EXPECT_FALSE(asideSave(price, dir / "narx.tmp"));
  CloseHandle(strict);
}

TEST(windowsFiles, readingWorksBesideAWriterAndFailsBesideAnExclusiveHolder) {
  scopedTempDir dir;
  std::string price = dir / "narx.csv";
  writeTestFile(price, "a;b");
  // 1C writing the file while letting others read and write.
  HANDLE writer = holdOpen(price, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  auto [bytes, err] = konsol::readFile(price);
  EXPECT_FALSE(err) << err.Message;
  EXPECT_EQ(bytes, "a;b");
  CloseHandle(writer);

  HANDLE exclusive = holdOpen(price, GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  auto [none, lockedErr] = konsol::readFile(price);
  EXPECT_TRUE(lockedErr);
  EXPECT_FALSE(lockedErr.Message.empty());
  EXPECT_EQ(none, "");
  CloseHandle(exclusive);
}

TEST(windowsFiles, writeAppendAndFolders) {
  scopedTempDir dir;
  std::string file = dir / "konnektor_sozlama.txt";
  ASSERT_FALSE(konsol::writeFile(file, "long first content", 0600));
  ASSERT_FALSE(konsol::writeFile(file, "short", 0600));
  EXPECT_EQ(readTestFile(file), "short");
  EXPECT_FALSE(GetFileAttributesW(W(file).c_str()) & FILE_ATTRIBUTE_READONLY);
  ASSERT_FALSE(konsol::writeFile(dir / "ro.txt", "x", 0444));
  EXPECT_TRUE(GetFileAttributesW(W(dir / "ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(W(dir / "ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);

  std::string log = dir / "konnektor.log";
  {
    auto [f, err] = konsol::openAppend(log, konsol::openMode::append);
    ASSERT_FALSE(err) << err.Message;
    EXPECT_FALSE(konsol::appendBytes(f, "one\r\n"));
  }
  {
    auto [f, err] = konsol::openAppend(log, konsol::openMode::append);
    ASSERT_FALSE(err) << err.Message;
    EXPECT_FALSE(konsol::appendBytes(f, "two\r\n"));
    EXPECT_EQ(readTestFile(log), "one\r\ntwo\r\n") << "readable while the log is open";
  }
  {
    auto [f, err] = konsol::openAppend(log, konsol::openMode::truncate);
    ASSERT_FALSE(err) << err.Message;
    EXPECT_FALSE(konsol::appendBytes(f, "three\r\n"));
  }
  EXPECT_EQ(readTestFile(log), "three\r\n");

  std::string deep = konsol::joinPath(konsol::joinPath(dir.str(), "a"), "b\\c");
  EXPECT_FALSE(konsol::makeDirs(deep));
  EXPECT_FALSE(konsol::makeDirs(deep)) << "an existing folder is fine";
  EXPECT_TRUE(GetFileAttributesW(W(deep).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(konsol::makeDirs(file)) << "a file is in the way";
  EXPECT_TRUE(konsol::makeDirs(file + "\\sub")) << "a file is in the way of the parent";

  auto [entries, listErr] = konsol::listDir(dir.str());
  ASSERT_FALSE(listErr);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Name, "a");
  EXPECT_TRUE(entries[0].IsDir);
  EXPECT_EQ(entries[1].Name, "konnektor.log");
  EXPECT_FALSE(entries[1].IsDir);
  EXPECT_TRUE(konsol::listDir(dir / "missing").Err);
  EXPECT_TRUE(konsol::listDir(file).Err);
  auto [empty, emptyErr] = konsol::listDir(deep);
  EXPECT_FALSE(emptyErr);
  EXPECT_TRUE(empty.empty());
}

TEST(windowsPaths, joinDirAndBase) {
  EXPECT_EQ(konsol::pathSeparator, '\\');
  EXPECT_EQ(konsol::joinPath("C:\\Narx", "a.xlsx"), "C:\\Narx\\a.xlsx");
  EXPECT_EQ(konsol::joinPath("C:\\", "a.xlsx"), "C:\\a.xlsx");
  EXPECT_EQ(konsol::joinPath("C:/Narx/", "a.xlsx"), "C:/Narx/a.xlsx");
  struct {
    const char* Path;
    const char* Dir;
    const char* Base;
  } cases[] = {
      {"Z:\\tmp\\build\\konnektor.exe", "Z:\\tmp\\build", "konnektor.exe"},
      {"C:\\konnektor.exe", "C:\\", "konnektor.exe"},
      {"C:/Narx/a.csv", "C:/Narx", "a.csv"},
      {"konnektor.exe", ".", "konnektor.exe"},
      {"", ".", ""},
      {"C:\\Narx\\", "C:\\Narx", "Narx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(konsol::dirName(c.Path), c.Dir) << c.Path;
    EXPECT_EQ(konsol::baseName(c.Path), c.Base) << c.Path;
  }
}

// --- Process, console, time ---

TEST(windowsProcess, executablePathAndEnvironment) {
  std::string exe = konsol::executablePath();
  EXPECT_TRUE(exe.ends_with("\\konnektor_tests.exe")) << exe;
  EXPECT_EQ(exe.substr(1, 2), ":\\") << exe;
  EXPECT_TRUE(exists(exe));

  const wchar_t* name = L"KONNEKTOR_TEST_VALUE";
  SetEnvironmentVariableW(name, L"\x0422\x043e\x0448\x043a\x0435\x043d\x0442");  // Тошкент
  EXPECT_TRUE(konsol::getEnv("KONNEKTOR_TEST_VALUE").Present);
  EXPECT_EQ(konsol::getEnv("KONNEKTOR_TEST_VALUE").Value,
            "\xD0\xA2\xD0\xBE\xD1\x88\xD0\xBA\xD0\xB5\xD0\xBD\xD1\x82");
  SetEnvironmentVariableW(name, L"");
  EXPECT_TRUE(konsol::getEnv("KONNEKTOR_TEST_VALUE").Present) << "empty, but set";
  EXPECT_EQ(konsol::getEnv("KONNEKTOR_TEST_VALUE").Value, "");
  SetEnvironmentVariableW(name, nullptr);
  EXPECT_FALSE(konsol::getEnv("KONNEKTOR_TEST_VALUE").Present);
}

namespace {

// Points a standard handle at a pipe for the length of a test.
struct pipedStdHandle {
  DWORD Which;
  HANDLE Saved, Read = nullptr, Write = nullptr;
  explicit pipedStdHandle(DWORD which) : Which(which), Saved(GetStdHandle(which)) {
    CreatePipe(&Read, &Write, nullptr, 1 << 16);
    SetStdHandle(which, which == STD_INPUT_HANDLE ? Read : Write);
  }
  ~pipedStdHandle() {
    SetStdHandle(Which, Saved);
    if (Read) CloseHandle(Read);
    if (Write) CloseHandle(Write);
  }
};

}  // namespace

TEST(windowsConsole, writeOutKeepsBytesAndLineFeeds) {
  std::string got;
  {
    pipedStdHandle out(STD_OUTPUT_HANDLE);
    konsol::setUtf8Console();  // on a pipe SetConsoleOutputCP fails; nothing may change
    konsol::writeOut("2026-01-02 03:04:05  OK: \xD0\x9F\xD1\x80\xD0\xB0\xD0\xB9\xD1\x81 qabul qilindi\n");
    konsol::writeOut("ikkinchi\n");
    CloseHandle(out.Write);
    out.Write = nullptr;
    char buf[512];
    DWORD n = 0;
    while (ReadFile(out.Read, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
  }
  EXPECT_EQ(got, "2026-01-02 03:04:05  OK: \xD0\x9F\xD1\x80\xD0\xB0\xD0\xB9\xD1\x81 qabul qilindi\nikkinchi\n");
}

// Wine's console counts what it was given as a current Windows does; the
// Windows 7 fault (WriteFile of UTF-8 answering with characters, not bytes,
// so a "write the rest" loop repeated each line's tail) cannot be shown
// here. What is checked is what Windows must meet: a console gets each line
// once, as UTF-16, whatever its code page; anything else gets the bytes.
TEST(windowsConsole, linesReachAConsoleOnceAsUtf16) {
  // A screen buffer of the process's console.
  HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
    // Wine gives a working console only on a terminal; the suite runs this
    // test once more on one, where it must not skip.
    if (std::getenv("KONNEKTOR_REQUIRE_CONSOLE")) FAIL() << "no console (error " << GetLastError() << ")";
    GTEST_SKIP() << "no working console here (error " << GetLastError() << ")";
  }
  // A code page that has none of these letters: UTF-8 bytes written
  // through it would come out garbled.
  UINT savedCp = GetConsoleOutputCP();
  SetConsoleOutputCP(437);

  scopedTempDir dir;
  HANDLE file = CreateFileW(W(dir / "out.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  pipedStdHandle pipe(STD_OUTPUT_HANDLE);
  EXPECT_TRUE(konsol::isConsole(screen));
  EXPECT_FALSE(konsol::isConsole(pipe.Write));
  EXPECT_FALSE(konsol::isConsole(file));
  CloseHandle(file);

  SetStdHandle(STD_OUTPUT_HANDLE, screen);
  // "Yangi fayl: нарх 1.xlsx — yuborilmoqda..." and an Uzbek letter.
  konsol::writeOut("Yangi fayl: \xD0\xBD\xD0\xB0\xD1\x80\xD1\x85 1.xlsx \xE2\x80\x94 yuborilmoqda...\n");
  konsol::writeOut("O\xCA\xBBzbek\n");
  SetStdHandle(STD_OUTPUT_HANDLE, pipe.Write);
  SetConsoleOutputCP(savedCp);

  auto row = [&](SHORT y) {
    std::wstring text(static_cast<std::size_t>(info.dwSize.X), L'\0');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), {0, y}, &got);
    text.resize(got);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  };
  EXPECT_EQ(row(0), L"Yangi fayl: \x043d\x0430\x0440\x0445 1.xlsx \x2014 yuborilmoqda...");
  EXPECT_EQ(row(1), L"O\x02bbzbek");
  EXPECT_EQ(row(2), L"") << "nothing repeated after the lines";
  CloseHandle(screen);
}

TEST(windowsConsole, consolePiecesKeepTheWholeTextAndItsPairs) {
  std::wstring pair = L"\xD83D\xDCE6";  // one character outside the BMP
  struct {
    const char* Name;
    std::wstring Text;
    std::size_t Max;
    std::vector<std::size_t> Sizes;
  } cases[] = {
      {"a line is one piece", L"Yangi fayl: \x043d\x0430\x0440\x0445\n", 8192, {17}},
      {"nothing, no piece", L"", 8192, {}},
      {"exactly the limit", std::wstring(8, L'a'), 8, {8}},
      {"longer: cut at the limit", std::wstring(20, L'a'), 8, {8, 8, 4}},
      {"a pair across the cut stays whole", std::wstring(7, L'a') + pair + L"b", 8, {7, 3}},
      {"a pair just before the cut", std::wstring(6, L'a') + pair + L"b", 8, {8, 1}},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring_view> pieces = konsol::consolePieces(c.Text, c.Max);
    std::vector<std::size_t> sizes;
    std::wstring joined;
    for (std::wstring_view p : pieces) sizes.push_back(p.size()), joined += p;
    EXPECT_EQ(sizes, c.Sizes) << c.Name;
    EXPECT_EQ(joined, c.Text) << c.Name;
  }
}

TEST(windowsConsole, readInFromAPipeEndsCleanly) {
  pipedStdHandle in(STD_INPUT_HANDLE);
  konsol::disableQuickEdit();  // not a console: nothing to change, nothing to fail
  std::string typed = "kalit-1\r\n\xD0\xB4\xD0\xB0";
  DWORD done = 0;
  WriteFile(in.Write, typed.data(), static_cast<DWORD>(typed.size()), &done, nullptr);
  CloseHandle(in.Write);
  in.Write = nullptr;
  std::string got;
  char buf[4];
  std::ptrdiff_t n;
  while ((n = konsol::readIn(buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0) << "a closed pipe is the end of input, not an error";
  EXPECT_EQ(got, typed);
}

TEST(windowsConsole, quickEditOffLineInputKept) {
  // The console's input as standard input: the process's own console, or a
  // new one when it has none that works.
  auto openConin = [] {
    return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE conin = openConin();
  if (conin == INVALID_HANDLE_VALUE) {
    FreeConsole();
    AllocConsole();
    conin = openConin();
  }
  if (conin == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console input here (error " << GetLastError() << ")";
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, conin);
  const DWORD lineBits = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
  bool set = SetConsoleMode(conin, lineBits | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS);
  DWORD before = 0;
  GetConsoleMode(conin, &before);
  if (!set || !(before & ENABLE_QUICK_EDIT_MODE)) {
    SetStdHandle(STD_INPUT_HANDLE, saved);
    CloseHandle(conin);
    GTEST_SKIP() << "this console keeps no input mode (wine's console without a display does not)";
  }
  konsol::disableQuickEdit();
  DWORD after = 0;
  GetConsoleMode(conin, &after);
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(conin);
  EXPECT_FALSE(after & ENABLE_QUICK_EDIT_MODE) << after;
  EXPECT_TRUE(after & ENABLE_EXTENDED_FLAGS) << after;
  EXPECT_EQ(after & lineBits, lineBits) << after;
}

TEST(windowsTime, localStampFollowsTheTimeZone) {
  // Set here rather than by the runner; the C runtime reads TZ as on Windows.
  _putenv_s("TZ", "UZT-5");
  _tzset();
  EXPECT_EQ(konsol::localStamp(0), "1970-01-01 05:00:00");
  EXPECT_EQ(konsol::localStamp(1614834367), "2021-03-04 10:06:07");
  EXPECT_EQ(konsol::localStamp(1735675199), "2025-01-01 00:59:59");
  // Past the end of a 32-bit time_t, which the 32-bit C runtime has.
  EXPECT_EQ(konsol::localStamp(2200000000), "2039-09-19 04:06:40");
  EXPECT_EQ(konsol::localStamp(4102444800), "2100-01-01 05:00:00");
  std::int64_t now = konsol::wallNow();
  std::int64_t crt = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(std::llabs(now - crt), 1);
}

TEST(windowsRandom, fillsFromTheSystemSource) {
  unsigned char a[48] = {}, b[48] = {};
  ASSERT_FALSE(konsol::randomBytes(a, sizeof a));
  ASSERT_FALSE(konsol::randomBytes(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  EXPECT_NE(std::count(a, a + sizeof a, 0), static_cast<long>(sizeof a));
  EXPECT_FALSE(konsol::randomBytes(a, 0));
}

// --- Start at logon ---

namespace {

struct appDataAt {
  std::wstring Saved;
  bool Had;
  explicit appDataAt(const std::string* value) {
    wchar_t buf[1024];
    DWORD n = GetEnvironmentVariableW(L"APPDATA", buf, 1024);
    Had = n > 0 && n < 1024;
    if (Had) Saved.assign(buf, n);
    SetEnvironmentVariableW(L"APPDATA", value ? W(*value).c_str() : nullptr);
  }
  ~appDataAt() { SetEnvironmentVariableW(L"APPDATA", Had ? Saved.c_str() : nullptr); }
};

}  // namespace

TEST(windowsAutostart, writesTheBatchFileIntoTheStartupFolder) {
  scopedTempDir dir;
  std::string appData = dir / "Roaming \xD0\x90\xD0\xB7\xD0\xB8\xD0\xB7";  // a blank and Cyrillic
  std::string startup = appData + "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
  appDataAt env(&appData);
  EXPECT_TRUE(konsol::installAutostart()) << "the Startup folder is missing";
  EXPECT_FALSE(exists(startup)) << "and is not created";

  ASSERT_FALSE(konsol::makeDirs(startup));
  std::string bat = startup + "\\Zarvon_KT_konnektor.bat";
  writeTestFile(bat, "an earlier, longer batch file from an old setup\r\n");
  ASSERT_FALSE(konsol::installAutostart());
  EXPECT_EQ(readTestFile(bat),
            "@echo off\r\nstart \"Zarvon_KT konnektor\" /min \"" + konsol::executablePath() + "\"\r\n");
  EXPECT_FALSE(GetFileAttributesW(W(bat).c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST(windowsAutostart, withoutAppDataOnlyTheSuffixIsUsed) {
  // The path is then rooted at the current drive, where no such folder is.
  appDataAt env(nullptr);
  std::string bat = "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\Zarvon_KT_konnektor.bat";
  ASSERT_FALSE(exists(bat));
  EXPECT_TRUE(konsol::installAutostart());
  EXPECT_FALSE(exists(bat));
}
