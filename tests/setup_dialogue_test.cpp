// The first-run dialogue of the built program, driven as a user would: its
// answers typed through a pipe or into a real terminal. Every byte it prints
// is checked, and the files it leaves are read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "base64.h"
#include "konsol.h"
#include "konsol_posix.h"
#include "program_run.h"
#include "settings.h"
#include "test_service.h"

namespace fs = std::filesystem;

namespace {

const std::string key = "kalit-7Qx_42";  // '-' and '_' can't occur in base64 text
const std::string banner = "Zarvon_KT konnektor 1.2\n";
const std::string opening = "\n=== Zarvon_KT konnektor: birinchi sozlash ===\n\n";
const std::string keyPrompt = "1) 1C kalitini kiriting (kabinet -> \"1C ulanish\" -> kalit): ";
const std::string autostartPrompt =
    "3) Kompyuter yoqilganda konnektor o'zi ishga tushsinmi? (ha/yo'q) [ha]: ";
const std::string endedLine =
    "XATO: sozlamalarni so'rab bo'lmadi (kirish oqimi tugadi). Dastur yonidagi "
    "konnektor_sozlama.txt fayliga kalit=... va papka=... qatorlarini yozing va konnektorni "
    "qayta ishga tushiring.\n";

std::string folderPrompt(const programSandbox& box) {
  return "2) Prays-list saqlanadigan papka [Enter = " + box.Home + "/Zarvon_KT]: ";
}

std::string closing(const std::string& folder) {
  return "\nTayyor! Endi 1C'da prays-listni shu papkaga Excel (.xlsx) qilib saqlang:\n    " +
         folder +
         "\nKonnektor yangi faylni o'zi sezadi va yuboradi. Bu oynani yopmang (kichraytirib "
         "qo'ying).\n\n";
}

std::string entryPath(const std::string& configHome) {
  return configHome + "/autostart/Zarvon_KT_konnektor.desktop";
}

std::string expectedEntry(const programSandbox& box) {
  return "[Desktop Entry]\nType=Application\nName=Zarvon_KT konnektor\nExec=\"" + box.Exe +
         "\"\nTerminal=true\nX-GNOME-Autostart-enabled=true\n";
}

// What the program printed before its first log line, which must be the
// watch line for the folder (ending in lineEnd); "" when it isn't.
std::string beforeWatching(const programResult& run, const std::string& folder,
                           const std::string& lineEnd = "\n") {
  std::size_t mark = run.Output.find("  Kuzatilmoqda: ");
  if (!run.Watching || mark == std::string::npos || mark < 19) {
    ADD_FAILURE() << "the program did not start watching:\n" << run.Output;
    return {};
  }
  std::string line = run.Output.substr(mark - 19);
  std::regex watch(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Kuzatilmoqda: )");
  EXPECT_TRUE(std::regex_search(line, watch, std::regex_constants::match_continuous)) << line;
  EXPECT_EQ(line.substr(19), "  Kuzatilmoqda: " + folder + "  (har 30 soniyada)" + lineEnd);
  return run.Output.substr(0, mark - 19);
}

// The settings file holds the key protected (and nowhere in plain form) and
// the folder as typed, under the fixed comment block.
void expectSettings(const programSandbox& box, const std::string& folder) {
  std::string path = box.own("konnektor_sozlama.txt");
  std::string content = readTestFile(path);
  ASSERT_TRUE(content.starts_with(settingsHeader)) << content;
  EXPECT_EQ(content.find(key), std::string::npos) << "the plain key is in the file:\n" << content;
  std::string rest = content.substr(std::string(settingsHeader).size());
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(rest, m, std::regex("kalit_shifr=([A-Za-z0-9+/=]+)\r\npapka=(.*)\r\n")))
      << rest;
  EXPECT_EQ(m[2].str(), folder);
  auto [sealed, decodeErr] = base64Decode(m[1].str());
  ASSERT_FALSE(decodeErr) << decodeErr.Message;
  konsol::setKeyStoreForTest("", box.DataHome);
  auto [opened, openErr] = konsol::unprotectKey(sealed);
  konsol::setKeyStoreForTest("", "");
  EXPECT_FALSE(openErr) << openErr.Message;
  EXPECT_EQ(opened, key);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

}  // namespace

TEST(setupDialogue, asksAgainOnEnterTakesTheKeyTrimmedAndMakesTheDefaultFolder) {
  programSandbox box;
  std::string folder = box.Home + "/Zarvon_KT";  // home/user does not exist yet
  programResult run = runPiped(box, "\n  \t" + key + " \u00a0\n\nha\n");

  EXPECT_EQ(beforeWatching(run, folder), banner + opening + keyPrompt + keyPrompt +
                                             folderPrompt(box) + autostartPrompt + "   Yoqildi.\n" +
                                             closing(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  expectSettings(box, folder);
  EXPECT_EQ(readTestFile(entryPath(box.ConfigHome)), expectedEntry(box));

  // The next start finds its settings and asks nothing.
  programResult again = runPiped(box, "");
  EXPECT_EQ(beforeWatching(again, folder), banner);
}

TEST(setupDialogue, aRelativeFolderIsMadeHereAndAFileIsRefused) {
  programSandbox box;
  writeTestFile(box.Cwd + "/narx.txt", "bu fayl");
  // An entry from an earlier setup stays when the answer is no.
  std::string earlier = "[Desktop Entry]\nExec=/eski/konnektor\n";
  writeTestFile(entryPath(box.ConfigHome), earlier);
  programResult run = runPiped(box, key + "\nnarx.txt\nnarx/yangi\nyo'q\n");

  EXPECT_EQ(beforeWatching(run, "narx/yangi"),
            banner + opening + keyPrompt + folderPrompt(box) +
                "   Papkani yaratib bo'lmadi: Not a directory\n" + folderPrompt(box) +
                autostartPrompt + closing("narx/yangi"));
  EXPECT_TRUE(fs::is_directory(box.Cwd + "/narx/yangi"));
  EXPECT_FALSE(fs::exists(box.Home + "/Zarvon_KT"));
  expectSettings(box, "narx/yangi");
  EXPECT_EQ(readTestFile(entryPath(box.ConfigHome)), earlier);
}

TEST(setupDialogue, aQuotedFolderIsTakenWithoutItsQuotes) {
  programSandbox box;
  std::string folder = box / "Ish stoli/narx";
  programResult run = runPiped(box, key + "\n  \"" + folder + "\"  \nyo'q\n");

  EXPECT_EQ(beforeWatching(run, folder), banner + opening + keyPrompt + folderPrompt(box) +
                                             autostartPrompt + closing(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  expectSettings(box, folder);
  EXPECT_FALSE(fs::exists(box / "\"Ish stoli"));
}

TEST(setupDialogue, theAutostartAnswersAsPeopleTypeThem) {
  struct row {
    std::string Answer;
    bool Yes;
  };
  const row rows[] = {
      {"ha", true},
      {"Yes", true},
      {"y", true},
      {"\u0434\u0430", true},  // да
      {"", true},
      {"Yo'q", false},
      {"yo\u02BBq", false},  // with the Uzbek letter U+02BB
      {"YO\u2019Q", false},
      {"yo\u2018q", false},
      {"yo`q", false},
      {"Yoq", false},
      {"no", false},
  };
  for (const row& r : rows) {
    programSandbox box;
    std::string folder = box / "narx";
    programResult run = runPiped(box, key + "\n" + folder + "\n" + r.Answer + "\n");
    EXPECT_EQ(beforeWatching(run, folder),
              banner + opening + keyPrompt + folderPrompt(box) + autostartPrompt +
                  (r.Yes ? "   Yoqildi.\n" : "") + closing(folder))
        << "answer: " << r.Answer;
    EXPECT_EQ(fs::exists(entryPath(box.ConfigHome)), r.Yes) << "answer: " << r.Answer;
  }
}

TEST(setupDialogue, unwritableSettingsAndAutostartAreReportedAndTheRunGoesOn) {
  programSandbox box;
  // Permission bits don't stop root, so the files' places are taken instead.
  fs::create_directories(box.own("konnektor_sozlama.txt"));
  writeTestFile(box.ConfigHome + "/autostart", "a file where the folder should be");
  std::string folder = box / "narx";
  programResult run = runPiped(box, key + "\n" + folder + "\n\u0414\u0410\n");  // ДА

  EXPECT_EQ(beforeWatching(run, folder),
            banner + opening + keyPrompt + folderPrompt(box) +
                "Sozlamani saqlab bo'lmadi: Is a directory\n" + autostartPrompt +
                "   Avtomatik ishga tushirishni yoqib bo'lmadi: " + box.ConfigHome +
                "/autostart: Not a directory\n" + closing(folder));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(setupDialogue, anEndedInputStopsTheProgramWithTheWayOut) {
  programSandbox box;
  writeTestFile(box.Cwd + "/narx.txt", "bu fayl");
  std::string fp = folderPrompt(box);
  struct row {
    const char* Case;
    std::string Input;
    std::string Dialogue;  // after the banner and the opening lines
  };
  const row rows[] = {
      {"nothing at all", "", keyPrompt + "\n"},
      {"blank lines only", "\n   \n", keyPrompt + keyPrompt + keyPrompt + "\n"},
      {"a last key without line end", key, keyPrompt + fp + "\n"},
      {"a folder refused, then nothing", key + "\nnarx.txt\n",
       keyPrompt + fp + "   Papkani yaratib bo'lmadi: Not a directory\n" + fp + "\n"},
  };
  for (const row& r : rows) {
    programResult run = runPiped(box, r.Input);
    EXPECT_FALSE(run.Watching) << r.Case;
    EXPECT_EQ(run.ExitCode, 1) << r.Case;
    EXPECT_EQ(run.Output, banner + opening + r.Dialogue + endedLine) << r.Case;
    EXPECT_FALSE(fs::exists(box.own("konnektor_sozlama.txt"))) << r.Case;
  }
}

TEST(setupDialogue, anEndedInputAtTheAutostartQuestionTakesItsDefault) {
  programSandbox box;
  std::string folder = box.Home + "/Zarvon_KT";
  programResult run = runPiped(box, key + "\n\n");

  EXPECT_EQ(beforeWatching(run, folder), banner + opening + keyPrompt + folderPrompt(box) +
                                             autostartPrompt + "\n   Yoqildi.\n" + closing(folder));
  expectSettings(box, folder);
  EXPECT_EQ(readTestFile(entryPath(box.ConfigHome)), expectedEntry(box));
}

TEST(setupDialogue, inATerminal) {
  programSandbox box;
  std::string folder = box.Home + "/Zarvon_KT";
  std::string fp = folderPrompt(box);
  programResult run = runInTerminal(box, {{keyPrompt, "\n"},
                                          {keyPrompt, "  " + key + "  \n"},
                                          {fp, "\n"},
                                          {autostartPrompt, "\u0414\u0410\n"}});  // ДА

  // The terminal echoes what is typed and shows every line end as CR LF.
  EXPECT_EQ(beforeWatching(run, folder, "\r\n"),
            crlf(banner + opening + keyPrompt + "\n" + keyPrompt + "  " + key + "  \n" + fp + "\n" +
                 autostartPrompt + "\u0414\u0410\n   Yoqildi.\n" + closing(folder)));
  expectSettings(box, folder);
  EXPECT_EQ(readTestFile(entryPath(box.ConfigHome)), expectedEntry(box));
}

TEST(setupDialogue, ctrlDInATerminalStopsTheProgramWithTheWayOut) {
  programSandbox box;
  std::string fp = folderPrompt(box);
  programResult run = runInTerminal(box, {{keyPrompt, key + "\n"}, {fp, "\x04"}});

  EXPECT_FALSE(run.Watching);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, crlf(banner + opening + keyPrompt + key + "\n" + fp + "\n" + endedLine));
  EXPECT_FALSE(fs::exists(box.own("konnektor_sozlama.txt")));
}

// After the dialogue the same run watches the folder and sends to the
// default server (here through the test proxy, as nothing serves port 443);
// pointed at the test service, the program then uploads with the very key
// the dialogue was given.
TEST(setupDialogue, theAnswersAreUsedForTheUpload) {
  auto service = testService::start();
  auto proxy = testProxy::start();
  ASSERT_TRUE(service && proxy);
  programSandbox box;
  std::string folder = box / "narx";
  writeTestFile(folder + "/Narx.csv", "kod;narx\n1;100\n");
  setAge(folder + "/Narx.csv", 60);
  box.Env["HTTPS_PROXY"] = proxy->url();

  programResult run = runPiped(box, key + "\n" + folder + "\nyo'q\n", "  Yuborilmadi: ");
  ASSERT_TRUE(run.Watching) << run.Output;
  EXPECT_NE(run.Output.find("  Yangi fayl: Narx.csv \u2014 yuborilmoqda...\n"), std::string::npos)
      << run.Output;
  EXPECT_EQ(proxy->connects(), std::vector<std::string>{"localhost:443"});
  // The dialogue is console talk only: the log begins with the watch line.
  // (Each line reaches the console before the log, so the line after it is
  // the last one sure to be there.)
  std::string log = readTestFile(box.own("konnektor.log"));
  std::regex logStart("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  Kuzatilmoqda: " + folder +
                      "  \\(har 30 soniyada\\)\r\n"
                      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  Yangi fayl: Narx\\.csv \u2014 "
                      "yuborilmoqda\\.\\.\\.\r\n");
  EXPECT_TRUE(std::regex_search(log, logStart, std::regex_constants::match_continuous)) << log;

  writeTestFile(box.own("konnektor_sozlama.txt"), readTestFile(box.own("konnektor_sozlama.txt")) +
                                                      "server=" + service->url() + "\r\n");
  box.Env.erase("HTTPS_PROXY");
  programResult again = runPiped(box, "", "  OK: ");
  ASSERT_TRUE(again.Watching) << again.Output;
  EXPECT_EQ(again.Output.find("birinchi sozlash"), std::string::npos) << again.Output;
  auto requests = service->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-api-key"), key);
  ASSERT_EQ(requests[0].Parts.size(), 1u);
  EXPECT_EQ(requests[0].Parts[0].Filename, "Narx.csv");
  EXPECT_EQ(requests[0].Parts[0].Data, "kod;narx\n1;100\n");
}
