// The real konnektor.exe, run under wine in a prefix whose root store trusts
// the test CA (tests/windows/trust_ca.cpp), against the loopback test service:
// what a user on Windows sees and gets. Wine differs from Windows in ways the
// checks below keep out of: it speaks HTTP/1.1 only and does not decompress
// replies, so neither the protocol nor compression is asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "child_process.h"
#include "program_run.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "test_service.h"

namespace {

namespace fs = std::filesystem;

const std::string windowsBuild = KONNEKTOR_WINDOWS_BUILD_DIR;
const std::string exePath = windowsBuild + "/konnektor.exe";

// The Windows path wine gives a host path: drive Z: is the host's root.
std::string windowsPath(const std::string& hostPath) {
  std::string out = "Z:" + hostPath;
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

class windowsProgram : public ::testing::Test {
 protected:
  std::unique_ptr<programSandbox> Box;
  void SetUp() override {
    if (!fs::exists(exePath)) {
      if (std::getenv("KONNEKTOR_REQUIRE_WINDOWS"))
        FAIL() << exePath << " is missing";
      GTEST_SKIP() << "no Windows build at " << windowsBuild << " (./dev windows-test makes it)";
    }
    Box = std::make_unique<programSandbox>(exePath, "konnektor.exe");
    Box->Launcher = {"/bin/bash", KONNEKTOR_WINE_RUN, KONNEKTOR_E2E_WINEPREFIX};
  }
  std::string own(const std::string& name) { return Box->own(name); }
};

// The Startup folder of the prefix's user, under wine's APPDATA, emptied of
// an earlier batch file; "" when the prefix has no user profile. Every
// Windows profile has the folder; wine makes it only when asked, so this does.
fs::path startupFolderOf(const fs::path& prefix) {
  fs::path startup;
  std::error_code ec;
  for (const auto& user : fs::directory_iterator(prefix / "drive_c/users", ec)) {
    fs::path menu = user.path() / "AppData/Roaming/Microsoft/Windows/Start Menu";
    if (fs::is_directory(menu)) startup = menu / "Programs/Startup";
  }
  if (startup.empty()) return {};
  fs::create_directories(startup);
  fs::remove(startup / "Zarvon_KT_konnektor.bat");
  return startup;
}

TEST_F(windowsProgram, setupDialogueWritesTheSettingsAndTheStartupBatchFile) {
  fs::path startup = startupFolderOf(KONNEKTOR_E2E_WINEPREFIX);
  ASSERT_FALSE(startup.empty()) << "the prefix has no user profile";

  // A Cyrillic folder, created by the dialogue.
  std::string folder = windowsPath(*Box / "\xD0\x9F\xD1\x80\xD0\xB0\xD0\xB9\xD1\x81 narx");
  programResult run = runPiped(*Box, "\r\n  kalit-123  \r\n" + folder + "\r\nha\r\n");
  ASSERT_TRUE(run.Watching) << run.Output;
  EXPECT_EQ(run.Output.find('\r'), std::string::npos) << "console lines end in LF alone";
  EXPECT_NE(run.Output.find("=== Zarvon_KT konnektor: birinchi sozlash ===\n"), std::string::npos);
  EXPECT_NE(run.Output.find("2) Prays-list saqlanadigan papka [Enter = C:\\Zarvon_KT]: "),
            std::string::npos);
  EXPECT_NE(run.Output.find("   Yoqildi.\n"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("\n    " + folder + "\n"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("  Kuzatilmoqda: " + folder + "  (har 30 soniyada)\n"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(*Box / "\xD0\x9F\xD1\x80\xD0\xB0\xD0\xB9\xD1\x81 narx"));

  std::string settings = readTestFile(own("konnektor_sozlama.txt"));
  EXPECT_TRUE(settings.starts_with("# Zarvon_KT konnektor sozlamasi\r\n")) << settings;
  EXPECT_NE(settings.find("\r\nkalit_shifr="), std::string::npos) << settings;
  EXPECT_TRUE(settings.ends_with("\r\npapka=" + folder + "\r\n")) << settings;
  EXPECT_EQ(settings.find("kalit-123"), std::string::npos);

  EXPECT_EQ(readTestFile((startup / "Zarvon_KT_konnektor.bat").string()),
            "@echo off\r\nstart \"Zarvon_KT konnektor\" /min \"" + windowsPath(Box->Exe) + "\"\r\n");

  // The next start opens the protected key without asking.
  programResult again = runPiped(*Box, "");
  ASSERT_TRUE(again.Watching) << again.Output;
  EXPECT_EQ(again.Output.find("birinchi sozlash"), std::string::npos) << again.Output;
}

// Windows with a Russian locale, in a wine prefix of its own: cmd reads batch
// files in the OEM code page 866 there, and Notepad's "ANSI" is 1251. The
// program lies under a Cyrillic folder, as on such a user's desktop.
class russianWindows : public windowsProgram {
 protected:
  std::string Prefix;
  std::vector<std::string> LocaleEnv;
  // Пользователь\Рабочий стол\konnektor, in UTF-8 and in code page 866.
  const std::string Folder = "\xD0\x9F\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xB7\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C/"
                             "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x87\xD0\xB8\xD0\xB9 \xD1\x81\xD1\x82\xD0\xBE\xD0\xBB/konnektor";
  const std::string Folder866 = "\x8F\xAE\xAB\xEC\xA7\xAE\xA2\xA0\xE2\xA5\xAB\xEC\\"
                                "\x90\xA0\xA1\xAE\xE7\xA8\xA9 \xE1\xE2\xAE\xAB\\konnektor";

  void SetUp() override {
    windowsProgram::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The locale's data comes from Debian's locales package.
    std::string locales = *Box / "locale";
    fs::create_directories(locales);
    commandResult def = runCommand({"localedef", "-i", "ru_RU", "-f", "UTF-8", locales + "/ru_RU.UTF-8"});
    ASSERT_EQ(def.ExitCode, 0) << "localedef (package locales): " << def.Output;
    LocaleEnv = {"LOCPATH=" + locales, "LANG=ru_RU.UTF-8", "LC_ALL=ru_RU.UTF-8"};
    for (const std::string& e : LocaleEnv) {
      std::size_t eq = e.find('=');
      Box->Env[e.substr(0, eq)] = e.substr(eq + 1);
    }
    // Made before the program runs, which would otherwise wait for it.
    Prefix = *Box / "wine";
    commandResult boot = runCommand({"bash", KONNEKTOR_WINE_RUN, Prefix, "cmd", "/c", "exit"}, LocaleEnv);
    ASSERT_EQ(boot.ExitCode, 0) << boot.Output;
    Box->Launcher = {"/bin/bash", KONNEKTOR_WINE_RUN, Prefix};

    Box->BinDir = *Box / Folder;
    fs::create_directories(Box->BinDir);
    Box->Exe = Box->BinDir + "/konnektor.exe";
    fs::copy_file(exePath, Box->Exe);
    std::string base = Box->Dir.str();
    ASSERT_TRUE(std::all_of(base.begin(), base.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << "the test folder's own path is to be ASCII: " << base;
  }
  void TearDown() override {
    // Ends every program of the prefix, the one started from the batch
    // file too, and removes the prefix.
    if (!Prefix.empty()) runCommand({"bash", KONNEKTOR_WINE_RUN, "--down", Prefix});
  }
};

TEST_F(russianWindows, theStartupBatchFileStartsTheProgramFromACyrillicFolder) {
  fs::path startup = startupFolderOf(Prefix);
  ASSERT_FALSE(startup.empty()) << "the prefix has no user profile";
  std::string watched = windowsPath(*Box / "narx");
  programResult run = runPiped(*Box, "kalit-123\r\n" + watched + "\r\nha\r\n");
  ASSERT_TRUE(run.Watching) << run.Output;
  EXPECT_NE(run.Output.find("   Yoqildi.\n"), std::string::npos) << run.Output;

  // The path in the OEM code page, the rest ASCII as ever.
  std::string batch = (startup / "Zarvon_KT_konnektor.bat").string();
  EXPECT_EQ(readTestFile(batch), "@echo off\r\nstart \"Zarvon_KT konnektor\" /min \"" +
                                     windowsPath(Box->Dir.str()) + "\\" + Folder866 +
                                     "\\konnektor.exe\"\r\n");

  // Logon runs the batch file with cmd; the program it starts logs its start.
  auto starts = [&] {
    std::string log = readTestFile(own("konnektor.log"));
    int n = 0;
    for (std::size_t at = 0; (at = log.find(watchMark, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  const int before = starts();
  ASSERT_EQ(before, 1) << "the dialogue's run";
  // cmd's output goes to a file: the program it starts may keep what it
  // inherits open for as long as it runs.
  commandResult cmd = runCommand({"bash", "-c", "exec bash \"$0\" \"$1\" cmd /c \"$2\" >\"$3\" 2>&1",
                                  KONNEKTOR_WINE_RUN, Prefix, windowsPath(batch), *Box / "cmd.out"},
                                 LocaleEnv);
  EXPECT_EQ(cmd.ExitCode, 0) << readTestFile(*Box / "cmd.out");
  // Polled, with a bound only so that a fault ends the test.
  for (int i = 0; i < 600 && starts() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(starts(), before + 1) << "cmd said: " << readTestFile(*Box / "cmd.out") << "\nlog:\n"
                                  << readTestFile(own("konnektor.log"));
}

TEST_F(russianWindows, anAnsiSettingsFileIsReadInCodePage1251) {
  // Notepad's default form on Windows 7 and 8: "Прайс" in code page 1251.
  std::string watched = windowsPath(*Box / "narx") + "\\\xD0\x9F\xD1\x80\xD0\xB0\xD0\xB9\xD1\x81";
  std::string ansi = windowsPath(*Box / "narx") + "\\\xCF\xF0\xE0\xE9\xF1";
  fs::create_directories(*Box / "narx/\xD0\x9F\xD1\x80\xD0\xB0\xD0\xB9\xD1\x81");
  writeTestFile(own("konnektor_sozlama.txt"), "kalit=sir-kalit\r\npapka=" + ansi + "\r\n");
  programResult run = runPiped(*Box, "");
  ASSERT_TRUE(run.Watching) << run.Output;
  EXPECT_EQ(run.Output.find("birinchi sozlash"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find(watchMark + watched + "  (har 30 soniyada)\n"), std::string::npos)
      << run.Output;
  // The rewrite with the protected key is in the program's own form.
  EXPECT_TRUE(readTestFile(own("konnektor_sozlama.txt")).ends_with("\r\npapka=" + watched + "\r\n"));
}

const std::string priceName = "\xD0\xBD\xD0\xB0\xD1\x80\xD1\x85 1.xlsx";  // нарх 1.xlsx
const std::string oldName = "\xD1\x8D\xD1\x81\xD0\xBA\xD0\xB8.csv";          // эски.csv

class windowsUpload : public windowsProgram {
 protected:
  std::unique_ptr<testService> Service;
  std::string Folder;
  void SetUp() override {
    windowsProgram::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Service = testService::start();
    ASSERT_TRUE(Service);
    // Wine finds only "localhost" by name, which the test build admits.
    Folder = *Box / "narx";
    writeTestFile(own("konnektor_sozlama.txt"), "server=" + Service->url() +
                                                    "/\r\nkalit=sir-kalit\r\npapka=" +
                                                    windowsPath(Folder) + "\r\n");
    writeTestFile(Folder + "/" + priceName, "not a zip, small\n");
    setAge(Folder + "/" + priceName, 60);
    // An older price file, for the tidying that follows a handled upload.
    writeTestFile(Folder + "/" + oldName, "old\n");
    setAge(Folder + "/" + oldName, 7200);
  }
};

TEST_F(windowsUpload, uploadsOverWinHttpAndRemembersTheFile) {
  // The tidying's line comes after the sent record has been written.
  programResult run = runPiped(*Box, "", "papkasiga o'tkazildi");
  ASSERT_TRUE(run.Watching) << run.Output;
  EXPECT_NE(run.Output.find("  OK: qabul qilindi\n"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("  Eski 1 ta fayl _yuborilgan papkasiga o'tkazildi\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(Folder + "/_yuborilgan/" + oldName));
  EXPECT_FALSE(fs::exists(Folder + "/" + oldName));
  EXPECT_TRUE(fs::exists(Folder + "/" + priceName)) << "the file just sent stays";
  EXPECT_NE(run.Output.find("  Kalit endi shifrlangan holda saqlanadi.\n"), std::string::npos);
  EXPECT_NE(run.Output.find("  Yangi fayl: " + priceName + " \u2014 yuborilmoqda...\n"),
            std::string::npos)
      << run.Output;

  auto reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  const recordedRequest& r = reqs[0];
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Path, "/v1/1c/price-file");
  EXPECT_EQ(r.header("x-api-key"), "sir-kalit");
  EXPECT_EQ(r.headerCount("x-api-key"), 1);
  EXPECT_EQ(r.header("user-agent"), "Zarvon_KT-konnektor/1.2");
  EXPECT_EQ(r.headerCount("user-agent"), 1);
  EXPECT_EQ(r.header("referer"), "");
  EXPECT_EQ(r.header("content-length"), std::to_string(r.Body.size()));
  EXPECT_EQ(r.header("transfer-encoding"), "");
  EXPECT_TRUE(r.header("content-type").starts_with("multipart/form-data; boundary=")) << r.header("content-type");
  ASSERT_TRUE(r.MultipartOk) << r.MultipartError;
  ASSERT_EQ(r.Parts.size(), 1u);
  EXPECT_EQ(r.Parts[0].Name, "file");
  EXPECT_EQ(r.Parts[0].Filename, priceName);
  EXPECT_EQ(r.Parts[0].Data, "not a zip, small\n");

  std::string log = readTestFile(own("konnektor.log"));
  EXPECT_NE(log.find("  Yangi fayl: " + priceName + " \u2014 yuborilmoqda...\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  OK: qabul qilindi\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("sir-kalit"), std::string::npos);
  auto mtime = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(fs::last_write_time(Folder + "/" + priceName)).time_since_epoch());
  EXPECT_EQ(readTestFile(own("konnektor_holat.json")),
            "{\"name\":\"" + priceName + "\",\"size\":17,\"mtime\":" + std::to_string(mtime.count()) + "}");
}

TEST_F(windowsUpload, followsAnAdmittedRedirectAndRefusesTheNext) {
  // The user information makes the second target one the program does not
  // admit, while wine could reach it: a followed redirect would show here.
  Service->reply(nlohmann::json::array(
      {{{"status", 307}, {"location", "/v1/1c/price-file?moved"}},
       {{"status", 302}, {"location", "https://kalit@localhost:" + std::to_string(Service->httpsPort()) + "/stolen"}}}));
  programResult run = runPiped(*Box, "", "Yuborilmadi");
  ASSERT_TRUE(run.Watching) << run.Output;
  EXPECT_NE(run.Output.find("  Yuborilmadi: internet yoki server bilan aloqa yo'q. 2 daqiqadan keyin "
                            "qayta urinaman.\n"),
            std::string::npos)
      << run.Output;
  auto reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 2u) << "the refused target was not asked";
  EXPECT_EQ(reqs[1].Method, "POST") << "307 sends the body again";
  EXPECT_EQ(reqs[1].Path, "/v1/1c/price-file?moved");
  EXPECT_EQ(reqs[1].Body, reqs[0].Body);
  EXPECT_EQ(reqs[1].header("x-api-key"), "sir-kalit");
  EXPECT_EQ(reqs[1].header("referer"), Service->url() + "/v1/1c/price-file");
  EXPECT_FALSE(fs::exists(own("konnektor_holat.json"))) << "a failed upload is not recorded";
}

TEST_F(windowsUpload, aFullDiskKeepsTheSettingsWholeAndTheNextStartUploadsWithTheKey) {
  // The program's folder on a small tmpfs of its own, filled to the last
  // page, as a full drive C: would be. Mounting needs root (CAP_SYS_ADMIN),
  // as the tests have in CI.
  const std::string bin = Box->BinDir;
  const std::string settingsAside = *Box / "settings-aside";
  fs::rename(own("konnektor_sozlama.txt"), settingsAside);
  fs::remove(Box->Exe);
  smallDisk disk(bin, roomFor(exePath));
  if (!disk.Mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.Why << "); this needs root";
  fs::copy_file(exePath, Box->Exe);
  // A key long enough that its protected form needs more room than the old
  // file frees.
  const std::string key(3500, 'k');
  const std::string settings =
      "server=" + Service->url() + "\r\nkalit=" + key + "\r\npapka=" + windowsPath(Folder) + "\r\n";
  writeTestFile(own("konnektor_sozlama.txt"), settings);
  fillDisk(own("to'la"));

  // The tidying's line comes after the sent record's save.
  programResult run = runPiped(*Box, "", "papkasiga o'tkazildi");
  ASSERT_TRUE(run.Watching) << run.Output;
  EXPECT_NE(run.Output.find("  OK: qabul qilindi\n"), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find("Kalit endi"), std::string::npos) << run.Output;
  EXPECT_EQ(readTestFile(own("konnektor_sozlama.txt")), settings);
  for (const auto& e : fs::directory_iterator(bin))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();

  fs::remove(own("to'la"));
  run = runPiped(*Box, "", "OK: qabul qilindi");
  ASSERT_TRUE(run.Watching) << run.Output;
  EXPECT_NE(run.Output.find("  Kalit endi shifrlangan holda saqlanadi.\n"), std::string::npos) << run.Output;
  auto reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 2u) << "the sent record could not be written on the full disk";
  for (const auto& r : reqs) EXPECT_EQ(r.header("x-api-key"), key);
  std::string after = readTestFile(own("konnektor_sozlama.txt"));
  EXPECT_EQ(after.find(key), std::string::npos);
  EXPECT_NE(after.find("kalit_shifr="), std::string::npos);
  EXPECT_NE(after.find("papka=" + windowsPath(Folder)), std::string::npos) << after;
}

TEST_F(windowsProgram, importsOnlySystemDlls) {
  commandResult dump = runCommand({"x86_64-w64-mingw32-objdump", "-p", exePath});
  ASSERT_EQ(dump.ExitCode, 0) << dump.Output;
  std::vector<std::string> dlls;
  for (std::size_t at = 0; (at = dump.Output.find("DLL Name: ", at)) != std::string::npos;) {
    at += 10;
    dlls.push_back(dump.Output.substr(at, dump.Output.find('\n', at) - at));
  }
  std::sort(dlls.begin(), dlls.end());
  // crypt32 is bound at run time, so it must not be among them.
  EXPECT_EQ(dlls, (std::vector<std::string>{"KERNEL32.dll", "WINHTTP.dll", "bcrypt.dll", "msvcrt.dll"}));
}

}  // namespace
