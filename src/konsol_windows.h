// Windows-only helpers shared by the Windows files of the platform layer, the
// WinHTTP client and the Windows tests. No Windows header is needed here.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace konsol {

// UTF-8 to UTF-16 and back, for every call that takes or gives a text.
// Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's message for a last-error code (an error even for code 0).
error windowsError(unsigned long code);

// The Startup batch file's bytes for exePath, as cmd reads them in the code
// page: the text in that code page when every character of it has a form of
// its own there; else the same text around the path's short 8.3 form, when
// that is pure ASCII; else an error that says why and what to do.
result<std::string> startupBatchBytes(const std::string& exePath, unsigned codePage);

// Whether a handle is a console (GetConsoleMode takes it), not a pipe or a
// file. A console gets the program's text as UTF-16 through WriteConsoleW,
// whatever its code page; a pipe or file gets the UTF-8 bytes.
bool isConsole(void* handle);
// A console text cut into the pieces of one WriteConsoleW call each: none
// longer than maxUnits UTF-16 units, none ending inside a surrogate pair,
// together the whole text. Every line the program prints is one piece.
std::vector<std::wstring_view> consolePieces(std::wstring_view text, std::size_t maxUnits);

// --- System DLLs (konsol_windows_dll.cpp) ---

// The full path of a DLL in the system folder: the folder (as
// GetSystemDirectoryW gives it) and the name joined by one backslash.
std::wstring systemDllPath(std::wstring_view systemDir, std::wstring_view name);
// Loads a DLL from the system folder only, never from the program's own
// folder or the current one, where a planted DLL of the same name would
// otherwise be taken. Asks the loader to search the system folder alone and,
// where it refuses that flag (Windows 7 without its loader update), loads
// by the full path. Returns the module (an HMODULE), or null with the last
// error set.
void* loadSystemDll(const wchar_t* name);
// The second way alone: by the full path in the system folder.
void* loadSystemDllByPath(const wchar_t* name);

// A GetProcAddress result as the function type it is, without the cast
// warnings a plain reinterpret_cast gives.
template <class Fn, class Proc>
Fn functionCast(Proc p) {
  Fn fn;
  static_assert(sizeof fn == sizeof p);
  std::memcpy(&fn, &p, sizeof p);
  return fn;
}

}  // namespace konsol
