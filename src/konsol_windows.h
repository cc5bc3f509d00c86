// Windows-only helpers shared by the Windows files of the platform layer, the
// WinHTTP client and the Windows tests. No Windows header is needed here.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "error.h"

namespace konsol {

// UTF-8 to UTF-16 and back, for every call that takes or gives a text.
// Invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's message for a last-error code (an error even for code 0).
error windowsError(unsigned long code);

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
