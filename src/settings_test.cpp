/*
 * Checks how settings text is parsed, which server addresses are admitted, how strict base64
 * decoding is, and what loadConfig makes of a settings file. The first tests call plain functions;
 * the later ones run on configTest, which points the program folder, key store and log at one
 * temporary folder. Those tests mostly write a settings file, call load, then compare the returned
 * config, the console text and the bytes left on disk. The folder, key store and log are
 * process-wide, so TearDown puts them back before the next test.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include "app.h"
#include "base64.h"
#include "konsol.h"
#include "key_store.h"
#include "log.h"
#include "temp_dir.h"

namespace {

TEST(parseKV, linesAndTrimming) {
  struct {
    const char* content;
    const char* key;
    const char* want;
  } cases[] = {
      {"papka = C:\\Narx  \r\n", "papka", "C:\\Narx"},
      {"papka=C:\\Narx", "papka", "C:\\Narx"},
      {"\t papka\t=\tC:\\Narx\t\r\n", "papka", "C:\\Narx"},
      {"papka=\xC2\xA0" "C:\\Narx\xE3\x80\x80\n", "papka", "C:\\Narx"},  // NBSP, ideographic space
      {"\xE2\x80\x83papka=x\n", "papka", "x"},                           // em space before the key
      {"=papka=x\n", "papka", ""},
      {"papka\n", "papka", ""},
      {"# papka=x\n", "papka", ""},
      {"  # papka=x\n", "papka", ""},
      {"kalit_shifr=QUJD==\n", "kalit_shifr", "QUJD=="},
      {"papka=a\npapka=b\n", "papka", "b"},
      {"Papka=x\n", "papka", ""},
      {"a = b = c\n", "a", "b = c"},
      {"\xEF\xBB\xBFpapka=C:\\Narx\r\n", "papka", "C:\\Narx"},  // Notepad's byte-order mark
      {"x=1\n\xEF\xBB\xBFpapka=y\n", "papka", ""},              // only at the very start
      {"papka=a\rb\n", "papka", "ab"},
  };
  for (const auto& c : cases) {
    settingsMap kv = parseKV(c.content);
    auto it = kv.find(c.key);
    // A missing key is compared as an empty string, so a row wanting "" passes both when the line
    // was ignored and when it gave an empty value.
    EXPECT_EQ(it == kv.end() ? "" : it->second, c.want) << "content: " << c.content;
  }
}

TEST(readKV, missingFileIsEmpty) {
  scopedTempDir dir;
  EXPECT_TRUE(readKV(dir / "nope.txt").empty());
}

TEST(allowedServer, admitsOnlyTheServiceHosts) {
  // The rows build on serviceHost, so they follow a change of host. They admit the bare host and
  // its api and www names over https, with the scheme in either letter case and with a port or
  // path. A user part, even an empty one, a trailing dot or another subdomain is refused.
  std::string host = serviceHost;
  struct {
    std::string address;
    bool want;
  } cases[] = {
      {"https://" + host, true},
      {"https://api." + host, true},
      {"https://www." + host, true},
      {"HTTPS://API." + host + ":8443/base", true},
      {"https://" + host + "/x?y#z", true},
      {"http://" + host, false},
      {"https://user@" + host, false},
      {"https://@" + host, false},
      {"https://user:pw@" + host, false},
      {"https://" + host + ".", false},
      {"https://evil." + host, false},
      {"https://" + host + ".evil.example", false},
      {"https://evil.example/" + host, false},
      {"https:" + host, false},
      {"https:/" + host, false},
      {"//" + host, false},
      {"", false},
      {"https://", false},
      {"ftp://" + host, false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowedServer(c.address), c.want) << c.address;
}

TEST(base64, strictDecoding) {
  EXPECT_EQ(base64Encode("ab"), "YWI=");
  EXPECT_EQ(base64Decode("YWI=").Value, "ab");
  // The length 4 is passed explicitly because the bytes begin with NUL, where a plain C string
  // would end.
  EXPECT_EQ(base64Decode(base64Encode(std::string("\0\xFF\x10k", 4))).Value,
            std::string("\0\xFF\x10k", 4));
  // In turn: padding missing, a space inside, a line end after, padding in the middle, two
  // encodings joined, a character outside the alphabet, padding alone, and one "=" where two are
  // needed.
  for (const char* bad : {"YWI", "YW I=", "YWI=\n", "Y=I=", "YWI=YWI=", "YW*=", "====", "YQ="})
    EXPECT_TRUE(base64Decode(bad).Err) << bad;
  EXPECT_FALSE(base64Decode("").Err);
}

// Each test gets its own program folder, key store and log.
class configTest : public ::testing::Test {
 protected:
  scopedTempDir Dir;
  // exeDir is set before openLog because the tests expect the log inside this folder.
  void SetUp() override {
    exeDir = Dir.str();
    useTestKeyStore(Dir.str());
    openLog();
  }
  // Members are destroyed after TearDown, so the log is closed while Dir still exists.
  void TearDown() override {
    logFile.close();
    restoreKeyStore();
    exeDir = ".";
  }
  std::string settingsPath() { return Dir / settingsFileName; }
  // Needs the test key store that SetUp installs: a key protected elsewhere might not open in
  // loadConfig.
  std::string protectedLine(const std::string& key) {
    return "kalit_shifr=" + base64Encode(konsol::protectKey(key).Value) + "\r\n";
  }
  // Runs loadConfig, returning what it printed to the console.
  std::string load(config& out) {
    ::testing::internal::CaptureStdout();
    out = loadConfig();
    return ::testing::internal::GetCapturedStdout();
  }
};

const char* const recoveryLine =
    "Kalitni ochib bo'lmadi (sozlama boshqa kompyuter yoki foydalanuvchidan ko'chirilgan "
    "bo'lishi mumkin). Kalitni qayta kiriting.\n";

TEST_F(configTest, plainKeyIsMigratedAndReadBack) {
  // The empty kalit_shifr counts as absent, so the plain key is used. The space after the key and
  // the slash ending the server address must both be gone from the config.
  writeTestFile(settingsPath(), "server=https://api." + std::string(serviceHost) +
                                    "/\r\nkalit_shifr=\r\nkalit = sir-kalit-123 \r\npapka=/narx\r\n");
  config c;
  std::string printed = load(c);
  EXPECT_TRUE(c.Ok);
  EXPECT_EQ(c.Key, "sir-kalit-123");
  EXPECT_EQ(c.Folder, "/narx");
  EXPECT_EQ(c.Server, "https://api." + std::string(serviceHost));
  EXPECT_NE(printed.find("  Kalit endi shifrlangan holda saqlanadi.\n"), std::string::npos);

  std::string file = readTestFile(settingsPath());
  EXPECT_EQ(file.find("sir-kalit-123"), std::string::npos) << file;
  EXPECT_EQ(file.find("server"), std::string::npos) << "a server line is never written back";
  // The header takes the first 273 bytes. This is an ASSERT because the substr(273) below throws
  // on a shorter file.
  ASSERT_EQ(file.substr(0, 273), settingsHeader);
  std::string rest = file.substr(273);
  EXPECT_EQ(rest.rfind("kalit_shifr=", 0), 0u) << rest;
  EXPECT_TRUE(rest.ends_with("\r\npapka=/narx\r\n")) << rest;
  // Two line ends mean just the protected key and the folder follow the header, with no plain
  // kalit line left over.
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2);

  // A second load finds the protected key and has nothing to migrate, so it prints nothing.
  config again;
  EXPECT_EQ(load(again), "");
  EXPECT_TRUE(again.Ok);
  EXPECT_EQ(again.Key, "sir-kalit-123");
  EXPECT_EQ(again.Server, defaultServer) << "the server line is gone after the rewrite";
  EXPECT_EQ(readTestFile(Dir / logFileName).find("sir-kalit-123"), std::string::npos);
}

TEST_F(configTest, protectedKeyWinsAndTheFileStaysUnchanged) {
  std::string content = protectedLine("shifrlangan") + "kalit=ochiq\r\npapka=/narx\r\n";
  writeTestFile(settingsPath(), content);
  config c;
  EXPECT_EQ(load(c), "");
  EXPECT_EQ(c.Key, "shifrlangan");
  EXPECT_TRUE(c.Ok);
  EXPECT_EQ(readTestFile(settingsPath()), content);
}

// A plain key is protected only once a folder is known too. Until then the key is still returned,
// but Ok stays false and the file keeps its bytes.
TEST_F(configTest, plainKeyWithoutFolderIsNotMigrated) {
  std::string content = "kalit=abc\r\npapka=\r\n";
  writeTestFile(settingsPath(), content);
  config c;
  load(c);
  EXPECT_FALSE(c.Ok);
  EXPECT_EQ(c.Key, "abc");
  EXPECT_EQ(readTestFile(settingsPath()), content);
}

TEST_F(configTest, unusableProtectedKeyLeadsToTheRecoveryLine) {
  std::string good = base64Encode(konsol::protectKey("k").Value);
  // Damaged near the end: wine's data-protection API leaves some bytes of
  // its blob's header unchecked.
  std::string damaged = good;
  std::size_t at = good.find_last_not_of('=') - 4;
  // Swapping one letter for another keeps the text valid base64, so the failure has to come from
  // opening the key, not from decoding.
  damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
  std::string padless = good;
  while (padless.back() == '=') padless.pop_back();
  // If there was no padding to strip, the length is still a multiple of 4 and would decode;
  // dropping one more character breaks it, as "QUJD" becomes "QUJ".
  if (padless.size() % 4 == 0) padless.pop_back();
  std::string blank = good.substr(0, 8) + " " + good.substr(8);
  std::vector<std::string> values = {damaged, padless, blank, "QUJD"};
  // Wine's data-protection API refuses an empty input; Windows protects it.
  if (auto empty = konsol::protectKey(""); !empty.Err) values.push_back(base64Encode(empty.Value));
  for (const std::string& value : values) {
    std::string content = "kalit_shifr=" + value + "\r\nkalit=ochiq\r\npapka=/narx\r\n";
    writeTestFile(settingsPath(), content);
    config c;
    EXPECT_EQ(load(c), recoveryLine) << value;
    EXPECT_FALSE(c.Ok) << value;
    EXPECT_EQ(c.Key, "") << "the plain key is not consulted: " << value;
    EXPECT_EQ(readTestFile(settingsPath()), content) << value;
  }
}

TEST_F(configTest, serverChoice) {
  std::string host = serviceHost;
  struct {
    std::string value;
    std::string want;
    bool warned;
  } cases[] = {
      {"", defaultServer, false},
      {"///", defaultServer, false},
      {"HTTPS://API." + host + ":8443/", "HTTPS://API." + host + ":8443", false},
      {"http://" + host, defaultServer, true},
      {"https://u@" + host, defaultServer, true},
      {"https://evil.example//", defaultServer, true},
  };
  for (const auto& c : cases) {
    // The key is already protected, so no migration message mixes with the output.
    writeTestFile(settingsPath(), "server=" + c.value + "\r\n" + protectedLine("k") + "papka=/x\r\n");
    config got;
    std::string printed = load(got);
    EXPECT_EQ(got.Server, c.want) << c.value;
    std::string trimmed = c.value;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    std::string warning = "  DIQQAT: sozlamadagi server manzili (" + trimmed +
                          ") ruxsat etilmagan \u2014 " + defaultServer + " ishlatiladi\n";
    EXPECT_EQ(printed.find(warning) != std::string::npos, c.warned) << c.value << "\n" << printed;
  }
}

TEST_F(configTest, warningComesBeforeAnythingAboutTheKey) {
  writeTestFile(settingsPath(), "server=http://x\r\nkalit=abc\r\npapka=/x\r\n");
  config c;
  std::string printed = load(c);
  std::size_t warn = printed.find("DIQQAT"), key = printed.find("Kalit endi");
  // Both finds are asserted first: npos is the largest size_t, so a missing key message would
  // otherwise pass the order check.
  ASSERT_NE(warn, std::string::npos);
  ASSERT_NE(key, std::string::npos);
  EXPECT_LT(warn, key);
}

TEST_F(configTest, failedRewriteKeepsThePlainKeyQuietly) {
  // The settings path is a folder here, so the rewrite fails.
  std::filesystem::create_directory(settingsPath());
  // An error is true when something failed, so this expects saveConfig to report the failure.
  EXPECT_TRUE(saveConfig("k", "/x"));
  std::filesystem::remove(settingsPath());
  writeTestFile(settingsPath(), "kalit=abc\r\npapka=/x\r\n");
  if (!breakKeyStore(Dir.str()))
    GTEST_SKIP() << "key protection cannot be made to fail here (the Windows test makes the rewrite "
                    "fail by holding the file open instead)";
  config c;
  EXPECT_EQ(load(c), "");
  EXPECT_TRUE(c.Ok);
  EXPECT_EQ(c.Key, "abc");
  EXPECT_EQ(readTestFile(settingsPath()), "kalit=abc\r\npapka=/x\r\n");
}

TEST_F(configTest, aRewriteThatFailsPartWayKeepsThePlainKeyAndTheFolder) {
  // A long key: its protected form needs more room than the old file had.
  std::string key(3500, 'k');
  // This file is 3521 bytes. Base64 turns 3500 bytes into 4668 characters, so even a protected
  // form no longer than the key passes the 4096-byte limit set below.
  std::string content = "kalit=" + key + "\r\npapka=/narx\r\n";
  writeTestFile(settingsPath(), content);
  konsol::failWritesAfterForTest(4096);
  config c;
  std::string printed = load(c);
  // Lifted straight after the load, since the limit would otherwise also hit the later rewrites.
  konsol::failWritesAfterForTest(-1);
  EXPECT_TRUE(c.Ok);
  EXPECT_EQ(c.Key, key) << "the run goes on with the key";
  EXPECT_EQ(printed.find("Kalit endi"), std::string::npos) << printed;
  EXPECT_EQ(readTestFile(settingsPath()), content);

  // The plain key is still in the file, so this load tries the migration again; the one after it
  // must read the protected form.
  config next;  // the next start, with room on the disk again
  EXPECT_NE(load(next).find("Kalit endi shifrlangan holda saqlanadi."), std::string::npos);
  EXPECT_TRUE(next.Ok);
  EXPECT_EQ(next.Key, key);
  config after;
  EXPECT_EQ(load(after), "");
  EXPECT_EQ(after.Key, key);
  EXPECT_EQ(after.Folder, "/narx");
  EXPECT_EQ(readTestFile(settingsPath()).find(key), std::string::npos);
}

}  // namespace
