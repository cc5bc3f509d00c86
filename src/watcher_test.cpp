#include "watcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app.h"
#include "file_time.h"
#include "log.h"
#include "temp_dir.h"
#include "tidy.h"

namespace {

using std::chrono::seconds;

TEST(priceNames, candidates) {
  struct {
    const char* name;
    bool want;
  } cases[] = {
      {"narx.xlsx", true}, {"NARX.XLSX", true}, {"narx.Csv", true},  {"narx.csv", true},
      {"narx.xlsm", false}, {"narx.xls", false}, {"narx.csv.tmp", false}, {"~$narx.xlsx", false},
      {"~$NARX.CSV", false}, {"x~$narx.xlsx", true}, {".xlsx", true},
      {"\xD0\x9D\xD0\x90\xD0\xA0\xD0\xA5.XLSX", true},  // НАРХ.XLSX
  };
  for (const auto& c : cases) EXPECT_EQ(isPriceName(c.name), c.want) << c.name;
}

TEST(newestFile, takesTheNewestCandidate) {
  scopedTempDir dir;
  writeTestFile(dir / "a.csv", "a");
  writeTestFile(dir / "b.xlsx", "b");
  writeTestFile(dir / "~$c.xlsx", "lock");
  writeTestFile(dir / "d.txt", "other");
  std::filesystem::create_directory(dir.path() / "e.xlsx");
  setAge(dir / "a.csv", 100);
  setAge(dir / "b.xlsx", 50);
  setAge(dir / "~$c.xlsx", 1);
  setAge(dir / "d.txt", 1);
  priceFile f = newestFile(dir.str());
  EXPECT_EQ(f.Name, "b.xlsx");
  EXPECT_EQ(f.Path, dir / "b.xlsx");
  EXPECT_EQ(f.Info.Size, 1);

  setAge(dir / "a.csv", 10);
  EXPECT_EQ(newestFile(dir.str()).Name, "a.csv");
  EXPECT_TRUE(newestFile(dir / "missing").Path.empty());
}

TEST(newestFile, equalTimesGoToTheFirstInByteOrder) {
  scopedTempDir dir;
  // Names that differ in more than case: Windows folders ignore case.
  for (const char* n : {"b.csv", "C.csv", "a.csv"}) writeTestFile(dir / n, "x");
  auto when = std::filesystem::file_time_type::clock::now() - seconds(100);
  for (const char* n : {"b.csv", "C.csv", "a.csv"}) std::filesystem::last_write_time(dir / n, when);
  EXPECT_EQ(newestFile(dir.str()).Name, "C.csv");
}

TEST(sentRecord, encodingAndDecoding) {
  EXPECT_EQ(encodeState({"narx <1> & \"2\".xlsx", 12, 1700000000}),
            "{\"name\":\"narx \\u003c1\\u003e \\u0026 \\\"2\\\".xlsx\",\"size\":12,\"mtime\":1700000000}");
  struct {
    const char* json;
    sentState want;
  } cases[] = {
      {R"({"name":"a.csv","size":5,"mtime":7})", {"a.csv", 5, 7}},
      {R"({"NAME":"a.csv","Size":5,"MTIME":7,"other":1})", {"a.csv", 5, 7}},
      {R"({"name":"a","size":"5","mtime":7.5})", {"a", 0, 0}},
      {R"({"name":"a","name":"b"})", {"b", 0, 0}},
      {R"({"name":"a")", {"", 0, 0}},
      {"", {"", 0, 0}},
      {"[1,2]", {"", 0, 0}},
  };
  for (const auto& c : cases) {
    sentState got = decodeState(c.json);
    EXPECT_EQ(got.Name, c.want.Name) << c.json;
    EXPECT_EQ(got.Size, c.want.Size) << c.json;
    EXPECT_EQ(got.MTime, c.want.MTime) << c.json;
  }
  sentState round = decodeState(encodeState({"<&>\xD0\x9D.csv", -3, 42}));
  EXPECT_EQ(round.Name, "<&>\xD0\x9D.csv");
  EXPECT_EQ(round.Size, -3);
}

// Passes over a real folder; uploads go to a port where nothing listens, so
// a pass that reaches the upload logs the transport failure.
class passTest : public ::testing::Test {
 protected:
  scopedTempDir Dir;
  config Cfg;
  watchState St;
  void SetUp() override {
    exeDir = Dir.str();
    std::filesystem::create_directory(Dir.path() / "papka");
    Cfg = {"kalit", Dir / "papka", "https://localhost:9", true};
  }
  void TearDown() override { exeDir = "."; }
  std::string file(const std::string& name) { return Dir / ("papka/" + name); }
  std::string pass(std::chrono::system_clock::time_point wall = std::chrono::system_clock::now()) {
    ::testing::internal::CaptureStdout();
    runPass(St, Cfg, std::chrono::steady_clock::now(), wall);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(passTest, emptyFolderOrNoCandidatesLogsNothing) {
  EXPECT_EQ(pass(), "");
  writeTestFile(file("~$narx.xlsx"), "x");
  writeTestFile(file("narx.xls"), "x");
  std::filesystem::create_directory(file("sub.csv"));
  setAge(file("~$narx.xlsx"), 100);
  setAge(file("narx.xls"), 100);
  EXPECT_EQ(pass(), "");
  EXPECT_EQ(St.NextTry, monoTime::min());
}

TEST_F(passTest, settleTestUsesTheFileTime) {
  writeTestFile(file("narx.csv"), "a;b\n");
  setAge(file("narx.csv"), 10);
  EXPECT_EQ(pass(), "");
  auto mtime = std::filesystem::last_write_time(file("narx.csv"));
  auto mtimeSys = std::chrono::file_clock::to_sys(mtime);
  EXPECT_EQ(pass(std::chrono::time_point_cast<std::chrono::system_clock::duration>(mtimeSys) +
                 seconds(14)),
            "");
  std::string out = pass(std::chrono::time_point_cast<std::chrono::system_clock::duration>(mtimeSys) +
                         seconds(15));
  EXPECT_NE(out.find("  Yangi fayl: narx.csv \u2014 yuborilmoqda...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Yuborilmadi: internet yoki server bilan aloqa yo'q. 2 daqiqadan keyin "
                     "qayta urinaman.\n"),
            std::string::npos)
      << out;
}

TEST_F(passTest, futureFileWaits) {
  writeTestFile(file("narx.csv"), "x");
  setAge(file("narx.csv"), -60);
  EXPECT_EQ(pass(), "");
}

TEST_F(passTest, retryTimeHoldsThePass) {
  writeTestFile(file("narx.csv"), "x");
  setAge(file("narx.csv"), 100);
  auto before = std::chrono::steady_clock::now();
  EXPECT_NE(pass().find("Yuborilmadi"), std::string::npos);
  EXPECT_GE(St.NextTry, before + seconds(120));
  EXPECT_LE(St.NextTry, std::chrono::steady_clock::now() + seconds(120));
  EXPECT_EQ(pass(), "") << "the retry time lies ahead";
  St.NextTry = std::chrono::steady_clock::now() - seconds(1);
  EXPECT_NE(pass().find("Yuborilmadi"), std::string::npos) << "the same file again";
}

TEST_F(passTest, sameFileIsLeftAlone) {
  writeTestFile(file("narx.csv"), "x");
  setAge(file("narx.csv"), 100);
  auto info = konsol::statPath(file("narx.csv")).Value;
  St.Sent = {"narx.csv", info.Size, info.MTime};
  EXPECT_EQ(pass(), "");
  St.Sent.Name = "NARX.csv";
  EXPECT_NE(pass(), "") << "names compare byte for byte";
}

TEST_F(passTest, sizeCapRecordsTheFileWithoutUpload) {
  std::string path = file("katta.csv");
  writeTestFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), sizeCap + 1), 0);  // sparse
  setAge(path, 100);
  std::string out = pass();
  EXPECT_NE(out.find("  XATO: katta.csv juda katta (500 MB dan oshiq)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Yangi fayl"), std::string::npos);
  EXPECT_EQ(St.NextTry, monoTime::min());
  EXPECT_EQ(St.Sent.Name, "katta.csv");
  EXPECT_EQ(St.Sent.Size, sizeCap + 1);
  EXPECT_EQ(loadState().Size, sizeCap + 1);
  EXPECT_EQ(pass(), "") << "recorded as handled";

  ASSERT_EQ(::truncate(path.c_str(), sizeCap), 0);
  setAge(path, 90);
  out = pass();
  EXPECT_NE(out.find("Yangi fayl: katta.csv"), std::string::npos) << "exactly the cap goes on";
  EXPECT_NE(out.find("Yuborilmadi: fayl juda katta (jadval qismi 10 MB dan oshiq). 2 daqiqadan"),
            std::string::npos)
      << out;
}

TEST(sentRecord, aFailedSaveKeepsTheOldRecord) {
  scopedTempDir dir;
  exeDir = dir.str();
  saveState({"eski.csv", 5, 1700000000});
  std::string before = readTestFile(dir / stateFileName);
  konsol::failWritesAfterForTest(10);
  saveState({"yangi-narx-royxati.csv", 123456, 1700000100});
  konsol::failWritesAfterForTest(-1);
  EXPECT_EQ(readTestFile(dir / stateFileName), before);
  EXPECT_EQ(loadState().Name, "eski.csv");
  exeDir = ".";
}

// A Linux name need not be UTF-8: its bytes still match after a restart,
// while UTF-8 names keep exactly the record they always had.
TEST(sentRecord, aNameThatIsNotUtf8KeepsItsBytes) {
  const std::string name = "narx\xFF\xC3(.csv";
  std::string json = encodeState({name, 7, 1700000000});
  EXPECT_EQ(decodeState(json).Name, name) << json;
  EXPECT_NE(json.find("\"name\":\"narx\xEF\xBF\xBD"), std::string::npos)
      << "a reader that knows only \"name\" sees U+FFFD: " << json;
  EXPECT_EQ(encodeState({"narx.csv", 7, 1}), R"({"name":"narx.csv","size":7,"mtime":1})");
  EXPECT_EQ(decodeState(R"({"name":"a.csv","name_bytes":"not base64!"})").Name, "a.csv");
}

// Times a single 64-bit count of nanoseconds cannot hold: the earliest a
// file can carry (Linux: 1600-01-01; Windows: 1601-01-01 plus one tick, since
// a FILETIME of 0 means "leave the time alone" to SetFileTime) and 2300-01-01.
#ifdef _WIN32
constexpr konsol::fileTime oldestTime{-11644473600LL, 100};
#else
constexpr konsol::fileTime oldestTime{-11676096000LL, 0};
#endif
constexpr konsol::fileTime year2300{10413792000LL, 0};

TEST(oddFileTimes, aVeryOldFileIsOldAndAFarFutureOneWaits) {
  scopedTempDir dir(fullTimeRangeBase());
  exeDir = dir.str();
  std::string papka = dir / "papka";
  auto file = [&](const std::string& name) { return konsol::joinPath(papka, name); };
  auto setTime = [](const std::string& path, konsol::fileTime t) {
    return setModTimeUnix(path, t.Sec, t.Nsec);
  };
  for (const char* n : {"eski.csv", "kecha.csv", "kelajak.csv"}) writeTestFile(file(n), "a;b\n");
  writeTestFile(file("_yuborilgan/qadimiy.csv"), "x");
  writeTestFile(file("_yuborilgan/uzoq.csv"), "x");
  setAge(file("kecha.csv"), 100);
  if (!setTime(file("eski.csv"), oldestTime) || !setTime(file("_yuborilgan/qadimiy.csv"), oldestTime))
    GTEST_SKIP() << "the file system under " << dir.str() << " does not keep a time of year "
                 << (oldestTime.Sec < -11644473600LL ? 1600 : 1601);
  ASSERT_TRUE(setTime(file("kelajak.csv"), year2300));
  ASSERT_TRUE(setTime(file("_yuborilgan/uzoq.csv"), year2300));

  config cfg{"kalit", papka, "https://localhost:9", true};
  auto pass = [&] {
    watchState st;
    ::testing::internal::CaptureStdout();
    runPass(st, cfg, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
    return ::testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(newestFile(papka).Name, "kelajak.csv");
  EXPECT_EQ(pass(), "") << "a file of 2300 waits";
  std::filesystem::remove(file("kelajak.csv"));
  EXPECT_EQ(newestFile(papka).Name, "kecha.csv") << "the oldest file is not the newest";
  std::filesystem::remove(file("kecha.csv"));
  EXPECT_NE(pass().find("Yangi fayl: eski.csv"), std::string::npos) << "an old file has settled";

  writeTestFile(file("kelajak.csv"), "a;b\n");
  ASSERT_TRUE(setTime(file("kelajak.csv"), year2300));
  ::testing::internal::CaptureStdout();
  tidyFolderAt(papka, file("yoq.csv"), std::chrono::system_clock::now());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::exists(file("kelajak.csv"))) << "a future file is not an hour old";
  EXPECT_TRUE(std::filesystem::exists(file("_yuborilgan/uzoq.csv"))) << "nor 30 days old";
  EXPECT_FALSE(std::filesystem::exists(file("eski.csv")));
  EXPECT_FALSE(std::filesystem::exists(file("_yuborilgan/eski.csv"))) << "moved, then deleted";
  EXPECT_FALSE(std::filesystem::exists(file("_yuborilgan/qadimiy.csv")));
  EXPECT_NE(out.find("ichidagi 30 kundan eski 2 ta fayl o'chirildi"), std::string::npos) << out;
  exeDir = ".";
}

}  // namespace
