// Key protection on Windows: the data-protection API in user scope, so only
// the same user on the same computer opens the key again. crypt32.dll and
// kernel32.dll are bound by name at first use; the program then imports
// nothing of crypt32 and starts even where it would be missing.
#include <windows.h>

#include <dpapi.h>

#include <cstring>

#include "konsol.h"
#include "konsol_windows.h"

namespace konsol {

namespace {

// The optional entropy both directions must agree on (26 printable bytes).
constexpr char entropy[] = "Zarvon_KT-konnektor-1C-key";
static_assert(sizeof entropy - 1 == 26);

using protectFn = decltype(&::CryptProtectData);
using unprotectFn = decltype(&::CryptUnprotectData);
using localFreeFn = decltype(&::LocalFree);

// A GetProcAddress result as the function type it is, without the cast
// warnings a plain reinterpret_cast gives.
template <class Fn>
Fn functionCast(FARPROC p) {
  Fn fn;
  static_assert(sizeof fn == sizeof p);
  std::memcpy(&fn, &p, sizeof p);
  return fn;
}

struct dpapi {
  protectFn Protect = nullptr;
  unprotectFn Unprotect = nullptr;
  localFreeFn Free = nullptr;
  error Err;
};

// Loads from the system folder only, so a DLL of the same name beside the
// program is never picked up.
HMODULE systemLibrary(const wchar_t* name) {
  HMODULE h = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Windows 7 without its loader update does not know the flag.
  if (!h && GetLastError() == ERROR_INVALID_PARAMETER) h = LoadLibraryW(name);
  return h;
}

dpapi bind() {
  dpapi api;
  HMODULE crypt32 = systemLibrary(L"crypt32.dll");
  HMODULE kernel32 = systemLibrary(L"kernel32.dll");
  if (!crypt32 || !kernel32) {
    api.Err = errorf("crypt32.dll: %v", windowsError(GetLastError()));
    return api;
  }
  api.Protect = functionCast<protectFn>(GetProcAddress(crypt32, "CryptProtectData"));
  api.Unprotect = functionCast<unprotectFn>(GetProcAddress(crypt32, "CryptUnprotectData"));
  api.Free = functionCast<localFreeFn>(GetProcAddress(kernel32, "LocalFree"));
  if (!api.Protect || !api.Unprotect || !api.Free)
    api.Err = errorf("data protection: %v", windowsError(GetLastError()));
  return api;
}

const dpapi& api() {
  static const dpapi bound = bind();
  return bound;
}

DATA_BLOB blobOf(std::string_view bytes) {
  DATA_BLOB b;
  b.cbData = static_cast<DWORD>(bytes.size());
  // An empty input is described by count 0 and no address.
  b.pbData = bytes.empty() ? nullptr : reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return b;
}

// Copies the system's buffer into one the program owns, then releases it.
std::string takeBlob(const dpapi& a, DATA_BLOB& out) {
  std::string copy(reinterpret_cast<const char*>(out.pbData), out.cbData);
  a.Free(out.pbData);
  out.pbData = nullptr;
  return copy;
}

enum class direction { protect, unprotect };

result<std::string> run(direction dir, std::string_view input) {
  const dpapi& a = api();
  if (a.Err) return {{}, a.Err};
  DATA_BLOB in = blobOf(input);
  DATA_BLOB extra = blobOf(std::string_view(entropy, sizeof entropy - 1));
  DATA_BLOB out{0, nullptr};
  BOOL ok = dir == direction::protect
                ? a.Protect(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                : a.Unprotect(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) return {{}, windowsError(GetLastError())};
  return {takeBlob(a, out), {}};
}

}  // namespace

result<std::string> protectKey(std::string_view plain) { return run(direction::protect, plain); }

result<std::string> unprotectKey(std::string_view protectedBytes) {
  return run(direction::unprotect, protectedBytes);
}

}  // namespace konsol
