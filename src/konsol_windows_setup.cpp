// What the settings file and the first-run setup need of Windows: the forms
// in which a hand-written settings file arrives, and a Startup batch file
// that the command interpreter can read at logon.
#include <windows.h>

#include <climits>

#include "autostart.h"
#include "konsol.h"
#include "konsol_windows.h"

namespace konsol {

namespace {

bool validUtf8(std::string_view bytes) {
  return bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                              static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::string fromCodePage(std::string_view bytes, UINT codePage) {
  int n =
      MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return narrow(wide);
}

// UTF-16 little-endian code units; an odd last byte is no character.
std::string fromUtf16le(std::string_view bytes) {
  std::wstring wide(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  return narrow(wide);
}

bool pureAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The text in the code page, only when every character has a form of its
// own there: a best-fit stand-in ("e" for "é") would name another file.
// The round trip catches what the flags might let through.
bool encodeExactly(const std::string& utf8, UINT codePage, std::string& out) {
  if (codePage == CP_UTF8) {
    out = utf8;
    return true;
  }
  std::wstring wide = widen(utf8);
  if (wide.empty()) {
    out.clear();
    return true;
  }
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0, nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      bytes.data(), n, nullptr, &usedDefault);
  if (usedDefault || fromCodePage(bytes, codePage) != utf8) return false;
  out = std::move(bytes);
  return true;
}

// The path's 8.3 form, or "" when the system gives none.
std::string shortPath(const std::string& path) {
  std::wstring wpath = widen(path);
  DWORD n = GetShortPathNameW(wpath.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  DWORD got = GetShortPathNameW(wpath.c_str(), buf.data(), n);
  if (got == 0 || got >= n) return {};
  return narrow(std::wstring_view(buf.data(), got));
}

}  // namespace

std::string settingsText(std::string bytes) {
  if (bytes.size() > INT_MAX) return bytes;
  // Notepad's "Unicode".
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    return fromUtf16le(std::string_view(bytes).substr(2));
  // A UTF-8 mark says what the rest is, whatever stands behind it.
  if (bytes.starts_with("\xEF\xBB\xBF") || validUtf8(bytes)) return bytes;
  // Notepad's "ANSI", its default before Windows 10.
  return fromCodePage(bytes, CP_ACP);
}

result<std::string> startupBatchBytes(const std::string& exePath, unsigned codePage) {
  std::string bytes;
  if (encodeExactly(autostartBatch(exePath), codePage, bytes)) return {std::move(bytes), {}};
  // The short form exists only where the volume makes 8.3 names; it names
  // the same file in letters every code page has.
  std::string alias = shortPath(exePath);
  if (!alias.empty() && pureAscii(alias)) return {autostartBatch(alias), {}};
  return {{},
          errorf("dastur yo'lida (%s) buyruq oynasi (cmd) o'qiy olmaydigan harflar bor. "
                 "Dasturni nomi lotin harflarida yozilgan papkaga (masalan, C:\\konnektor) "
                 "ko'chirib, qayta ishga tushiring.",
                 exePath)};
}

// --- Start at logon ---

std::string defaultFolder() { return "C:\\Zarvon_KT"; }

error installAutostart() {
  // cmd reads a batch file in the console's code page, which at logon is
  // the OEM one; the batch file is written so that it reads the path right
  // there, or not at all.
  auto [bytes, encodeErr] = startupBatchBytes(executablePath(), GetOEMCP());
  if (encodeErr) return encodeErr;
  // The Startup folder is not created when it is missing; without APPDATA
  // the path is the suffix alone, rooted at the current drive.
  std::string path = joinPath(startupFolder(getEnv("APPDATA").Value), autostartBatchName);
  if (error err = writeFile(path, bytes, 0644)) return errorf("%s: %v", path, err);
  return {};
}

}  // namespace konsol
