// Loading system DLLs by a path no other folder can shadow.
#include <windows.h>

#include "konsol_windows.h"

namespace konsol {

std::wstring systemDllPath(std::wstring_view systemDir, std::wstring_view name) {
  std::wstring path(systemDir);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  return path;
}

void* loadSystemDllByPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0) return nullptr;
  if (n >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return nullptr;
  }
  return LoadLibraryExW(systemDllPath({dir, n}, name).c_str(), nullptr, 0);
}

void* loadSystemDll(const wchar_t* name) {
  HMODULE h = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Windows 7 without KB2533623 does not know the flag and refuses the call.
  if (!h && GetLastError() == ERROR_INVALID_PARAMETER) return loadSystemDllByPath(name);
  return h;
}

}  // namespace konsol
