// Key protection on Windows: the data-protection API in user scope, so only
// the same user on the same computer opens the key again. crypt32.dll is
// loaded from the system folder at first use; the program then imports
// nothing of crypt32 and starts even where it would be missing.
#include <windows.h>

#include <dpapi.h>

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

struct dpapi {
  protectFn Protect = nullptr;
  unprotectFn Unprotect = nullptr;
  localFreeFn Free = nullptr;
  error Err;
};

dpapi bind() {
  dpapi api;
  // From the system folder only: a crypt32.dll beside the program is never
  // taken. kernel32 is loaded into every process before the program runs.
  HMODULE crypt32 = static_cast<HMODULE>(loadSystemDll(L"crypt32.dll"));
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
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
