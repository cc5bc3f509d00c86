// The built program as a user runs it: beside its settings file, watching a
// folder, uploading to the loopback test service.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "child_process.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "test_service.h"

namespace {

namespace fs = std::filesystem;

// Drives the built executable end to end. The fixture copies it into a temporary bin folder, each
// test writes the settings before calling start(), and progress is then followed through the
// console lines. waitFor() stores what it reads in Lines, so all() shows the output consumed so
// far and not what is still waiting in the child. Tests wait for a late line, reset Child to stop
// the program, and then read the files it wrote and the requests the service recorded. A restart
// assigns a new programRun, whose Lines begin empty.
struct programRun {
  std::unique_ptr<childProcess> Child;
  std::vector<std::string> Lines;
  // Reads console lines until one contains text; false if it never came.
  bool waitFor(const std::string& text, int timeoutMs = 15000) {
    // Each readLine gets timeoutMs anew, so it bounds the silence between two lines and not the
    // whole wait.
    while (true) {
      auto l = Child->readLine(timeoutMs);
      if (!l.Error.empty()) return false;
      // Stored before the comparison, so that the matching line is part of all() too.
      Lines.push_back(l.Text);
      if (l.Text.find(text) != std::string::npos) return true;
    }
  }
  std::string all() const {
    std::string out;
    for (const auto& l : Lines) out += l + "\n";
    return out;
  }
};

class programTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, after Service.
  scopedTempDir Dir;
  std::unique_ptr<testService> Service;
  std::string Exe;
  void SetUp() override {
    Service = testService::start();
    ASSERT_TRUE(Service);
    fs::create_directories(Dir.path() / "bin");
    Exe = Dir / "bin/konnektor";
    // The program keeps its settings, state and log beside itself, so running a copy puts them all
    // in the temporary folder.
    fs::copy_file(KONNEKTOR_EXE, Exe);
    ::setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
  }
  // setenv changes the whole test process; a later test would otherwise see a path into this
  // test's folder.
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
  programRun start() {
    auto s = childProcess::start({Exe});
    // ASSERT needs a void function, so a failed start is recorded here and Child comes back null.
    // waitFor dereferences it, which is why a caller checks Child first.
    EXPECT_TRUE(s.Child) << s.Error;
    return {std::move(s.Child), {}};
  }
};

TEST_F(programTest, uploadsANewFileAndRemembersIt) {
  // The key starts out in plain form under kalit=. The checks at the end expect it gone from this
  // file, with a kalit_shifr= line in it.
  writeTestFile(Dir / "bin/konnektor_sozlama.txt",
                "server=" + Service->url() + "/\r\nkalit=sir-kalit\r\npapka=" + (Dir / "narx") + "\r\n");
  // Two files, told apart by age: the one set to 7200 is expected in _yuborilgan, the one set to
  // 60 at the service.
  writeTestFile(Dir / "narx/eski.csv", "old\n");
  setAge(Dir / "narx/eski.csv", 7200);
  writeTestFile(Dir / "narx/Narx 1.xlsx", "not a zip, small\n");
  setAge(Dir / "narx/Narx 1.xlsx", 60);

  programRun run = start();
  ASSERT_TRUE(run.Child);
  // The tidying's line is the last one the checks below need, so by now the others have been read
  // into Lines.
  ASSERT_TRUE(run.waitFor("papkasiga o'tkazildi")) << run.all();
  std::string out = run.all();
  EXPECT_EQ(run.Lines[0], "Zarvon_KT konnektor 1.2");
  EXPECT_NE(out.find("  Kalit endi shifrlangan holda saqlanadi.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Kuzatilmoqda: " + (Dir / "narx") + "  (har 30 soniyada)\n"), std::string::npos);
  EXPECT_NE(out.find("  Yangi fayl: Narx 1.xlsx \u2014 yuborilmoqda...\n"), std::string::npos);
  EXPECT_NE(out.find("  OK: qabul qilindi\n"), std::string::npos);
  EXPECT_NE(out.find("  Eski 1 ta fayl _yuborilgan papkasiga o'tkazildi\n"), std::string::npos);
  run.Child.reset();  // stops the program

  auto reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("x-api-key"), "sir-kalit");
  ASSERT_EQ(reqs[0].Parts.size(), 1u);
  EXPECT_EQ(reqs[0].Parts[0].Filename, "Narx 1.xlsx");
  EXPECT_EQ(reqs[0].Parts[0].Data, "not a zip, small\n");

  auto info = fs::file_size(Dir.path() / "narx/Narx 1.xlsx");
  std::string state = readTestFile(Dir / "bin/konnektor_holat.json");
  // rfind from position 0 is a test of the beginning. The file has 17 bytes, so the state must
  // start with {"name":"Narx 1.xlsx","size":17,"mtime": and the time itself is left open.
  EXPECT_EQ(state.rfind("{\"name\":\"Narx 1.xlsx\",\"size\":" + std::to_string(info) + ",\"mtime\":", 0), 0u)
      << state;
  EXPECT_TRUE(fs::exists(Dir.path() / "narx/_yuborilgan/eski.csv"));

  std::string log = readTestFile(Dir / "bin/konnektor.log");
  // The log's lines end in CRLF, while the "\n" matched in the console output is the one all()
  // adds.
  EXPECT_NE(log.find("  OK: qabul qilindi\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Eski 1 ta fayl _yuborilgan papkasiga o'tkazildi\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Zarvon_KT konnektor 1.2"), std::string::npos) << "the banner is console only";
  std::string settings = readTestFile(Dir / "bin/konnektor_sozlama.txt");
  for (const std::string& file : {log, state, settings})
    EXPECT_EQ(file.find("sir-kalit"), std::string::npos) << "the key never stands in the clear";
  EXPECT_NE(settings.find("kalit_shifr="), std::string::npos);

  // Started again, the program remembers the file and uploads nothing.
  run = start();
  ASSERT_TRUE(run.waitFor("Kuzatilmoqda")) << run.all();
  // Reads on after the watching line, so this covers what is printed from there; an earlier upload
  // would show in the request count below.
  EXPECT_FALSE(run.waitFor("Yangi fayl", 1500)) << run.all();
  run.Child.reset();
  // Service lives through both runs, so a second upload would make this 2.
  EXPECT_EQ(Service->requests().size(), 1u);
}

TEST_F(programTest, logIsEmptiedOnlyWhenOverFiveMebibytes) {
  // No upload is wanted here: the watched folder, made on the next line, is empty.
  writeTestFile(Dir / "bin/konnektor_sozlama.txt", "kalit=k\r\npapka=" + (Dir / "narx") + "\r\n");
  fs::create_directories(Dir.path() / "narx");
  // 5 * 1024 * 1024 is 5242880. A log of exactly that size is kept, and one byte more has it
  // emptied.
  for (std::uintmax_t size : {5242880u, 5242881u}) {
    writeTestFile(Dir / "bin/konnektor.log", std::string(size, 'x'));
    programRun run = start();
    ASSERT_TRUE(run.waitFor("Kuzatilmoqda")) << run.all();
    run.Child.reset();
    std::string log = readTestFile(Dir / "bin/konnektor.log");
    if (size == 5242880u) {
      EXPECT_GT(log.size(), size) << "kept and appended to";
      // The first 5242880 bytes must be unchanged, which shows that the new lines went behind them
      // and overwrote nothing.
      EXPECT_EQ(log.substr(0, size), std::string(size, 'x'));
    } else {
      EXPECT_LT(log.size(), 1000u) << "emptied, then written from the start";
      EXPECT_NE(log.find("Kuzatilmoqda"), std::string::npos);
    }
  }
}

TEST_F(programTest, aFullDiskKeepsTheSettingsWholeAndTheNextStartUploadsWithTheKey) {
  // The program's folder on a small tmpfs of its own, filled to the last
  // page. Mounting needs root (CAP_SYS_ADMIN), as the tests have in CI.
  std::string bin = Dir / "bin";
  // SetUp's copy is dropped and made anew below, once the tmpfs is in place.
  fs::remove(Exe);
  // run is declared after disk, so on leaving the test the child is destroyed first, then the
  // disk, and Dir with the fixture last.
  smallDisk disk(bin, roomFor(KONNEKTOR_EXE));
  if (!disk.Mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.Why << "); this needs root";
  fs::copy_file(KONNEKTOR_EXE, Exe);
  fs::permissions(Exe, fs::perms::owner_all);
  // A key long enough that its protected form needs more room than the old
  // file frees.
  std::string key(3500, 'k');
  // Kept in a variable so that the file can be compared with it byte for byte after the first run.
  std::string settings = "server=" + Service->url() + "\r\nkalit=" + key + "\r\npapka=" + (Dir / "narx") + "\r\n";
  writeTestFile(Dir / "bin/konnektor_sozlama.txt", settings);
  writeTestFile(Dir / "narx/narx.csv", "a;b\n");
  setAge(Dir / "narx/narx.csv", 60);
  // The tidying comes after the sent record's save and says so: stopping the
  // program only then leaves no rewrite cut off by the stop itself.
  writeTestFile(Dir / "narx/eski.csv", "old\n");
  setAge(Dir / "narx/eski.csv", 7200);
  // Filled only when the executable and the settings are in place, as nothing more fits
  // afterwards. narx lies outside bin, so files can still be moved there.
  fillDisk(Dir / "bin/to'la");

  programRun run = start();
  ASSERT_TRUE(run.Child);
  ASSERT_TRUE(run.waitFor("papkasiga o'tkazildi")) << run.all();
  run.Child.reset();
  // This line announces the saved protected key, so it must be missing while the disk is full.
  EXPECT_EQ(run.all().find("Kalit endi"), std::string::npos) << run.all();
  EXPECT_EQ(readTestFile(Dir / "bin/konnektor_sozlama.txt"), settings);
  // A rewrite that failed for want of room must not leave its partial file behind.
  for (const auto& e : fs::directory_iterator(bin))
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();

  // Gives the room back, so that the second run can save the protected key.
  fs::remove(Dir / "bin/to'la");
  run = start();
  ASSERT_TRUE(run.waitFor("OK: qabul qilindi")) << run.all();
  run.Child.reset();
  EXPECT_NE(run.all().find("Kalit endi shifrlangan holda saqlanadi."), std::string::npos) << run.all();
  auto reqs = Service->requests();
  ASSERT_EQ(reqs.size(), 2u) << "the sent record could not be written on the full disk";
  // The second request carries the key as read from the file again, so the failed rewrite cost
  // none of its 3500 characters.
  for (const auto& r : reqs) EXPECT_EQ(r.header("x-api-key"), key);
  EXPECT_EQ(readTestFile(Dir / "bin/konnektor_sozlama.txt").find(key), std::string::npos);
}

}  // namespace
