// The settings file in the forms Notepad saves, and the Startup batch file in
// the code page cmd reads it in; run under wine in CI.
#include <gtest/gtest.h>
#include <windows.h>

#include "app.h"
#include "autostart.h"
#include "konsol.h"
#include "konsol_windows.h"
#include "settings.h"
#include "temp_dir.h"

namespace {

const std::string cannotRead =
    " buyruq oynasi (cmd) o'qiy olmaydigan harflar bor. Dasturni nomi lotin harflarida yozilgan "
    "papkaga (masalan, C:\\konnektor) ko'chirib, qayta ishga tushiring.";

std::string batchAround(const std::string& pathBytes) {
  return "@echo off\r\nstart \"Zarvon_KT konnektor\" /min \"" + pathBytes + "\"\r\n";
}

bool pureAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The file's identity, to tell whether two paths name the same file.
bool sameFile(const std::string& a, const std::string& b) {
  auto id = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = CreateFileW(konsol::widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return id(a, x) && id(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

// --- The Startup batch file ---
// The paths below do not exist, so none has a short form and the code page
// alone decides.

TEST(startupBatchBytes, theTextInTheCodePageWhenEveryCharacterHasItsForm) {
  const std::string ascii = "C:\\Program Files\\Zarvon KT\\konnektor.exe";
  const std::string cyrillic =  // C:\Пользователь\Рабочий стол\konnektor.exe
      "C:\\\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435\u043b\u044c\\"
      "\u0420\u0430\u0431\u043e\u0447\u0438\u0439 \u0441\u0442\u043e\u043b\\konnektor.exe";
  struct row {
    std::string Path;
    unsigned CodePage;
    std::string Bytes;
  };
  const row rows[] = {
      // An ASCII path gives the same bytes in every code page.
      {ascii, 866, autostartBatch(ascii)},
      {ascii, 437, autostartBatch(ascii)},
      {ascii, 1252, autostartBatch(ascii)},
      {ascii, CP_UTF8, autostartBatch(ascii)},
      {"", 866, autostartBatch("")},
      {cyrillic, 866,
       batchAround("C:\\\x8F\xAE\xAB\xEC\xA7\xAE\xA2\xA0\xE2\xA5\xAB\xEC\\"
                   "\x90\xA0\xA1\xAE\xE7\xA8\xA9 \xE1\xE2\xAE\xAB\\konnektor.exe")},
      {"C:\\Caf\u00e9\\k.exe", 437, batchAround("C:\\Caf\x82\\k.exe")},
      {"C:\\Caf\u00e9\\k.exe", 850, batchAround("C:\\Caf\x82\\k.exe")},
      {cyrillic, CP_UTF8, autostartBatch(cyrillic)},
  };
  for (const row& r : rows) {
    auto [bytes, err] = konsol::startupBatchBytes(r.Path, r.CodePage);
    EXPECT_FALSE(err) << r.Path << " in " << r.CodePage << ": " << err.Message;
    EXPECT_EQ(bytes, r.Bytes) << r.Path << " in " << r.CodePage;
  }
}

TEST(startupBatchBytes, noBatchFileWhenTheCodePageLacksALetterAndThereIsNoShortForm) {
  struct row {
    std::string Path;
    unsigned CodePage;
  };
  const row rows[] = {
      // 866 has no "é"; its best fit would be "e", another folder.
      {"C:\\Caf\u00e9\\konnektor.exe", 866},
      // The Uzbek letter U+02BB is in no OEM code page.
      {"C:\\O\u02bbzbek\\konnektor.exe", 866},
      {"C:\\O\u02bbzbek\\konnektor.exe", 437},
      {"C:\\\u041f\u0440\u0430\u0439\u0441\\konnektor.exe", 437},  // Прайс
      {"C:\\\u4ef7\u683c\\konnektor.exe", 866},
  };
  for (const row& r : rows) {
    auto [bytes, err] = konsol::startupBatchBytes(r.Path, r.CodePage);
    ASSERT_TRUE(err) << r.Path << " in " << r.CodePage;
    EXPECT_EQ(err.Message, "dastur yo'lida (" + r.Path + ")" + cannotRead);
    EXPECT_EQ(bytes, "");
  }
}

TEST(startupBatchBytes, theShortFormWhenTheCodePageLacksALetter) {
  scopedTempDir dir;
  std::string folder = dir / "\u041f\u0440\u0430\u0439\u0441 O\u02bbzbek";  // Прайс Oʻzbek
  ASSERT_TRUE(CreateDirectoryW(konsol::widen(folder).c_str(), nullptr));
  std::string exe = konsol::joinPath(folder, "konnektor.exe");
  writeTestFile(exe, "MZ");

  auto [bytes, err] = konsol::startupBatchBytes(exe, 437);
  wchar_t probe[MAX_PATH];
  DWORD n = GetShortPathNameW(konsol::widen(folder).c_str(), probe, MAX_PATH);
  if (n == 0 || !pureAscii(konsol::narrow(std::wstring_view(probe, n)))) {
    // A volume that makes no 8.3 names (wine always makes them).
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message, "dastur yo'lida (" + exe + ")" + cannotRead);
    return;
  }
  ASSERT_FALSE(err) << err.Message;
  EXPECT_TRUE(pureAscii(bytes)) << bytes;
  const std::string head = "@echo off\r\nstart \"Zarvon_KT konnektor\" /min \"";
  ASSERT_TRUE(bytes.starts_with(head) && bytes.ends_with("\"\r\n")) << bytes;
  std::string alias = bytes.substr(head.size(), bytes.size() - head.size() - 3);
  EXPECT_NE(alias, exe);
  EXPECT_TRUE(sameFile(alias, exe)) << alias << " names another file than " << exe;
}

// --- The settings file as Notepad saves it ---

TEST(settingsText, eachUnicodeFormIsReadWithItsNonAsciiFolder) {
  const std::string folder = "C:\\Narx \u00d1\u00e9 \u041f\u0440\u0430\u0439\u0441 O\u02bbzbek";
  const std::u16string folder16 =
      u"C:\\Narx \u00d1\u00e9 \u041f\u0440\u0430\u0439\u0441 O\u02bbzbek";
  auto utf16le = [](std::u16string_view text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    return out;
  };
  struct row {
    const char* Form;
    std::string Bytes;
  };
  const row rows[] = {
      {"UTF-8", "kalit=abc\r\npapka=" + folder + "\r\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBFpapka=" + folder + "\r\nkalit=abc\r\n"},
      {"UTF-16 with its mark (Notepad's Unicode)",
       utf16le(u"papka=" + folder16 + u"\r\nkalit=abc\r\n")},
      // The UTF-8 mark keeps the rest UTF-8, a stray byte in it too.
      {"UTF-8 with its mark and a stray byte",
       "\xEF\xBB\xBFpapka=" + folder + "\r\nkalit=abc\xFF\r\n"},
  };
  scopedTempDir dir;
  for (const row& r : rows) {
    std::string path = dir / "konnektor_sozlama.txt";
    writeTestFile(path, r.Bytes);
    settingsMap kv = readKV(path);
    EXPECT_EQ(kv["papka"], folder) << r.Form;
    EXPECT_EQ(kv.count("kalit"), 1u) << r.Form;
  }
}

TEST(settingsText, anAnsiFileIsReadInTheCodePageAndRewrittenAsUtf8) {
  // Notepad's "ANSI" is the system's code page: 1252 in the unit tests' wine
  // prefix, 1251 on a Russian-locale system.
  std::string ansi, folder;
  if (GetACP() == 1252) {
    ansi = "C:\\Narx \xD1\xE9";
    folder = "C:\\Narx \u00d1\u00e9";
  } else if (GetACP() == 1251) {
    ansi = "C:\\\xCF\xF0\xE0\xE9\xF1";
    folder = "C:\\\u041f\u0440\u0430\u0439\u0441";  // Прайс
  } else {
    GTEST_SKIP() << "no case for code page " << GetACP();
  }
  scopedTempDir dir;
  std::string saved = exeDir;
  exeDir = dir.str();
  // A plain key: the loader rewrites the file in the protected form.
  writeTestFile(dir / "konnektor_sozlama.txt", "kalit=abc\r\npapka=" + ansi + "\r\n");
  config c = loadConfig();
  std::string rewritten = readTestFile(dir / "konnektor_sozlama.txt");
  exeDir = saved;
  EXPECT_TRUE(c.Ok);
  EXPECT_EQ(c.Key, "abc");
  EXPECT_EQ(c.Folder, folder);
  EXPECT_TRUE(rewritten.ends_with("\r\npapka=" + folder + "\r\n")) << rewritten;
  EXPECT_NE(rewritten.find("\r\nkalit_shifr="), std::string::npos) << rewritten;
}
