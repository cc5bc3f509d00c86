// Loading system DLLs: from the system folder only, by either way, and never
// a DLL of the same name beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include "konsol.h"
#include "konsol_windows.h"

namespace {

TEST(windowsDll, systemPathJoinsFolderAndName) {
  struct testCase {
    const wchar_t* Dir;
    const wchar_t* Name;
    const wchar_t* Path;
  };
  const testCase cases[] = {
      {L"C:\\Windows\\system32", L"crypt32.dll", L"C:\\Windows\\system32\\crypt32.dll"},
      {L"C:\\Windows\\system32\\", L"crypt32.dll", L"C:\\Windows\\system32\\crypt32.dll"},
      {L"C:\\", L"winhttp.dll", L"C:\\winhttp.dll"},
      {L"D:\\WIN\\SysWOW64", L"bcrypt.dll", L"D:\\WIN\\SysWOW64\\bcrypt.dll"},
  };
  for (const testCase& c : cases)
    EXPECT_EQ(konsol::systemDllPath(c.Dir, c.Name), c.Path) << konsol::narrow(c.Dir);
}

TEST(windowsDll, bothWaysLoadTheSystemsCrypt32) {
  HMODULE bySearch = static_cast<HMODULE>(konsol::loadSystemDll(L"crypt32.dll"));
  HMODULE byPath = static_cast<HMODULE>(konsol::loadSystemDllByPath(L"crypt32.dll"));
  ASSERT_NE(bySearch, nullptr) << GetLastError();
  ASSERT_NE(byPath, nullptr) << GetLastError();
  EXPECT_EQ(bySearch, byPath) << "one module, from one place";
  EXPECT_NE(GetProcAddress(byPath, "CryptProtectData"), nullptr);
  FreeLibrary(bySearch);
  FreeLibrary(byPath);
}

TEST(windowsDll, aDllBesideTheProgramIsNeverTaken) {
  const wchar_t* name = L"konnektor_plant.dll";
  std::string beside = konsol::joinPath(konsol::dirName(konsol::executablePath()), "konnektor_plant.dll");
  ASSERT_NE(GetFileAttributesW(konsol::widen(beside).c_str()), INVALID_FILE_ATTRIBUTES)
      << beside << " is built beside the test program";
  // The search by bare name finds it: that is what a planted DLL relies on.
  HMODULE bare = LoadLibraryW(name);
  ASSERT_NE(bare, nullptr) << GetLastError();
  FreeLibrary(bare);
  EXPECT_EQ(konsol::loadSystemDll(name), nullptr);
  EXPECT_EQ(konsol::loadSystemDllByPath(name), nullptr);
}

}  // namespace
