// The watch pass acting on every kind of outcome, against the test service.
#include <gtest/gtest.h>

#include "app.h"
#include "http.h"
#include "log.h"
#include "temp_dir.h"
#include "test_service.h"
#include "watcher.h"

namespace {

using namespace std::chrono_literals;

TEST(passOutcomes, everyRowOfTheTable) {
  ASSERT_FALSE(httpInit());
  auto service = testService::start();
  ASSERT_TRUE(service);
  struct {
    nlohmann::json reply;  // null: no service at all
    const char* logged;    // "" when nothing is logged
    int retrySeconds;      // 0: the file is handled
  } cases[] = {
      {{{"status", 200}, {"body", R"({"result":{"status":"applied","message":"5 ta narx"}})"}},
       "OK: 5 ta narx", 0},
      {{{"status", 200}, {"body", R"({"result":{"status":"waiting","message":"kabinetda"}})"}},
       "TASDIQ KERAK: kabinetda", 0},
      {{{"status", 200}, {"body", R"({"result":{"status":"unchanged","message":"x"}})"}},
       "O'zgarmagan \u2014 qayta yuklanmadi.", 0},
      {{{"status", 200}, {"body", R"({"result":{"status":"odd","message":"nima"}})"}},
       "Server qabul qilmadi: nima", 0},
      {{{"status", 200}, {"body", "<html>ok</html>"}}, "Server qabul qilmadi: ", 0},
      {{{"status", 400}, {"body", R"({"message":"m","result":{"status":"rejected","message":"format"}})"}},
       "Server qabul qilmadi: format", 0},
      {{{"status", 401}, {"body", R"({"result":{"status":"applied"}})"}},
       "XATO: 1C kaliti noto'g'ri yoki firma faol emas. konnektor_sozlama.txt dagi kalitni "
       "tekshiring (kabinet -> 1C ulanish).",
       600},
      {{{"status", 429}, {"body", R"({"message":"sekin"})"}}, "", 70},
      {{{"status", 500}, {"body", R"({"message":"ichki xato"})"}},
       "Yuborilmadi: ichki xato. 5 daqiqadan keyin qayta urinaman.", 300},
      {{{"status", 500}, {"body", ""}}, "Yuborilmadi: server javobi 500. 5 daqiqadan keyin qayta urinaman.",
       300},
      {{{"closeWithoutReply", true}},
       "Yuborilmadi: internet yoki server bilan aloqa yo'q. 2 daqiqadan keyin qayta urinaman.", 120},
  };
  for (const auto& c : cases) {
    scopedTempDir dir;
    exeDir = dir.str();
    writeTestFile(dir / "papka/narx.csv", "a;b\n");
    setAge(dir / "papka/narx.csv", 100);
    config cfg{"kalit", dir / "papka", service->url(), true};
    watchState st;
    service->reply(c.reply);
    ::testing::internal::CaptureStdout();
    auto before = std::chrono::steady_clock::now();
    runPass(st, cfg, before, std::chrono::system_clock::now());
    auto after = std::chrono::steady_clock::now();
    std::string out = ::testing::internal::GetCapturedStdout();

    std::string what = c.reply.dump().substr(0, 120);
    std::string expected = "  Yangi fayl: narx.csv \u2014 yuborilmoqda...\n";
    std::size_t at = out.find(expected);
    ASSERT_NE(at, std::string::npos) << what << "\n" << out;
    std::string rest = out.substr(at + expected.size());
    if (*c.logged) {
      ASSERT_GE(rest.size(), 21u) << what;
      EXPECT_EQ(rest.substr(19), std::string("  ") + c.logged + "\n") << what;
    } else {
      EXPECT_EQ(rest, "") << what;
    }
    sentState saved = loadState();
    if (c.retrySeconds == 0) {
      EXPECT_EQ(st.NextTry, monoTime::min()) << what;
      EXPECT_EQ(st.Sent.Name, "narx.csv") << what;
      EXPECT_EQ(saved.Name, "narx.csv") << what;
      EXPECT_EQ(saved.Size, 4) << what;
    } else {
      EXPECT_GE(st.NextTry, before + std::chrono::seconds(c.retrySeconds)) << what;
      EXPECT_LE(st.NextTry, after + std::chrono::seconds(c.retrySeconds)) << what;
      EXPECT_EQ(st.Sent.Name, "") << what;
      EXPECT_EQ(saved.Name, "") << what;
    }
    exeDir = ".";
  }
}

TEST(passOutcomes, handledFileIsNotSentAgainUntilANewVersion) {
  ASSERT_FALSE(httpInit());
  auto service = testService::start();
  ASSERT_TRUE(service);
  scopedTempDir dir;
  exeDir = dir.str();
  writeTestFile(dir / "papka/narx.csv", "v1\n");
  setAge(dir / "papka/narx.csv", 100);
  config cfg{"kalit", dir / "papka", service->url(), true};
  watchState st;
  auto pass = [&] {
    ::testing::internal::CaptureStdout();
    runPass(st, cfg, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
    return ::testing::internal::GetCapturedStdout();
  };
  EXPECT_NE(pass().find("OK: qabul qilindi"), std::string::npos);
  EXPECT_EQ(pass(), "");
  watchState restarted;
  restarted.Sent = loadState();
  std::swap(st, restarted);
  EXPECT_EQ(pass(), "") << "the record survives a restart";

  writeTestFile(dir / "papka/narx.csv", "v2 longer\n");
  setAge(dir / "papka/narx.csv", 50);
  EXPECT_NE(pass().find("Yangi fayl: narx.csv"), std::string::npos);
  // A newer file takes the place of the handled one; once it is gone, the
  // older one counts as new.
  writeTestFile(dir / "papka/yangi.csv", "n\n");
  setAge(dir / "papka/yangi.csv", 20);
  EXPECT_NE(pass().find("Yangi fayl: yangi.csv"), std::string::npos);
  std::filesystem::remove(dir / "papka/yangi.csv");
  EXPECT_NE(pass().find("Yangi fayl: narx.csv"), std::string::npos);
  EXPECT_EQ(service->requests().size(), 4u);
  exeDir = ".";
}

TEST(passOutcomes, aNameThatIsNotUtf8IsSentOnceAcrossARestart) {
  ASSERT_FALSE(httpInit());
  auto service = testService::start();
  ASSERT_TRUE(service);
  scopedTempDir dir;
  exeDir = dir.str();
  // A name from a Windows share in an old code page: byte 0xFF is no UTF-8.
  const std::string name = "narx\xFF.csv";
  writeTestFile(dir / ("papka/" + name), "a;b\n");
  setAge(dir / ("papka/" + name), 100);
  config cfg{"kalit", dir / "papka", service->url(), true};
  auto pass = [&](watchState& st) {
    ::testing::internal::CaptureStdout();
    runPass(st, cfg, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
    return ::testing::internal::GetCapturedStdout();
  };
  watchState first;
  EXPECT_NE(pass(first).find("OK: qabul qilindi"), std::string::npos);
  for (int start = 0; start < 2; ++start) {
    watchState restarted;
    restarted.Sent = loadState();
    EXPECT_EQ(restarted.Sent.Name, name);
    EXPECT_EQ(pass(restarted), "") << "restart " << start;
  }
  EXPECT_EQ(service->requests().size(), 1u);
  exeDir = ".";
}

}  // namespace
