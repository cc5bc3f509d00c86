// Whole-file writes of the platform layer, on both builds: a write that
// fails part way (the layer's own fault switch, as a full disk would) leaves
// the old file byte for byte and nothing beside it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "key_store.h"
#include "konsol.h"
#include "settings.h"
#ifndef _WIN32
#include "small_disk.h"
#endif
#include "temp_dir.h"

namespace {

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : konsol::listDir(dir).Value) names.push_back(e.Name);
  return names;
}

struct faultSwitchOff {
  ~faultSwitchOff() { konsol::failWritesAfterForTest(-1); }
};

TEST(wholeFileWrite, aFailureAtAnyPointLeavesTheOldFile) {
  faultSwitchOff off;
  scopedTempDir dir;
  std::string file = dir / "konnektor_sozlama.txt";
  const std::string old = "kalit=ochiq-kalit\r\npapka=/narx\r\n";
  std::string fresh(10000, 'k');
  for (std::int64_t after : {0, 1, 4095, 4096, 9999}) {
    writeTestFile(file, old);
    konsol::failWritesAfterForTest(after);
    error err = konsol::writeFile(file, fresh, 0600);
    konsol::failWritesAfterForTest(-1);
    EXPECT_TRUE(err) << "failing after " << after << " bytes";
    EXPECT_FALSE(err.Message.empty()) << after;
    EXPECT_EQ(readTestFile(file), old) << "failing after " << after << " bytes";
    EXPECT_EQ(namesIn(dir.str()), std::vector<std::string>{"konnektor_sozlama.txt"}) << after;
  }
  // A file that did not exist is not made at all.
  konsol::failWritesAfterForTest(10);
  EXPECT_TRUE(konsol::writeFile(dir / "konnektor_holat.json", fresh, 0644));
  konsol::failWritesAfterForTest(-1);
  EXPECT_EQ(namesIn(dir.str()), std::vector<std::string>{"konnektor_sozlama.txt"});

  // The budget is the room on the disk: exactly enough succeeds.
  konsol::failWritesAfterForTest(static_cast<std::int64_t>(fresh.size()));
  EXPECT_FALSE(konsol::writeFile(file, fresh, 0600));
  EXPECT_TRUE(konsol::writeFile(file, "x", 0600)) << "the disk is full now";
  konsol::failWritesAfterForTest(-1);
  EXPECT_EQ(readTestFile(file), fresh);
  EXPECT_FALSE(konsol::writeFile(file, "short", 0600));
  EXPECT_EQ(readTestFile(file), "short");
}

TEST(wholeFileWrite, whatAnInterruptedWriteLeftIsRemovedByTheNextOne) {
  scopedTempDir dir;
  std::string file = dir / "konnektor_sozlama.txt";
  // A power cut during a rewrite leaves the new file under its own name;
  // the settings are still read from their one name only.
  writeTestFile(dir / ".konnektor_sozlama.txt.0123456789abcdef.tmp", "kalit=yarim");
  EXPECT_TRUE(readKV(file).empty());
  std::vector<std::string> others = {
      ".konnektor_holat.json.0123456789abcdef.tmp",  // another file's
      ".konnektor_sozlama.txt.eslatma.tmp",          // not of the form
      ".konnektor_sozlama.txt.0123456789abcde.tmp",
      "konnektor_sozlama.txt.0123456789abcdef.tmp",
  };
  for (const auto& name : others) writeTestFile(dir / name, "x");
  ASSERT_FALSE(konsol::writeFile(file, "papka=/narx\r\n", 0600));
  std::vector<std::string> want = others;
  want.push_back("konnektor_sozlama.txt");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(dir.str()), want);
  EXPECT_EQ(readKV(file).at("papka"), "/narx");
}

// Whether the write is refused, run as the user "nobody" when the test runs
// as root: root may write into any file, so a read-only mark holds back
// only another user. The folder is open to everyone, so only the file's mark
// stands in the way.
bool writeRefused(const std::string& dir, const std::string& file) {
#ifndef _WIN32
  if (::geteuid() == 0) {
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    pid_t child = ::fork();
    if (child == 0) {
      // The same user can write a file there that is not marked.
      bool refused = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                     !konsol::writeFile(konsol::joinPath(dir, "probe"), "x", 0600) &&
                     konsol::writeFile(file, "kalit_shifr=x\r\n", 0600);
      ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::remove(konsol::joinPath(dir, "probe"));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
#endif
  (void)dir;
  return static_cast<bool>(konsol::writeFile(file, "kalit_shifr=x\r\n", 0600));
}

TEST(wholeFileWrite, aFileMarkedReadOnlyIsNotReplaced) {
  scopedTempDir dir;
  std::string file = dir / "konnektor_sozlama.txt";
  writeTestFile(file, "kalit=ochiq\r\n");
  namespace fs = std::filesystem;
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(writeRefused(dir.str(), file));
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(readTestFile(file), "kalit=ochiq\r\n");
  EXPECT_EQ(namesIn(dir.str()), std::vector<std::string>{"konnektor_sozlama.txt"});
}

#ifndef _WIN32

TEST(wholeFileWrite, aFullDiskKeepsThePlainKeyUntilThereIsRoom) {
  scopedTempDir dir;
  smallDisk disk(dir / "exe", "64k");
  if (!disk.Mounted) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.Why << "); this needs root";
  useTestKeyStore(dir.str());  // the key secret lies outside the full disk
  exeDir = dir / "exe";
  std::string settings = konsol::joinPath(exeDir, settingsFileName);
  // The key's protected form needs more room than the old file frees.
  std::string key(3500, 'k');
  std::string content = "kalit=" + key + "\r\npapka=/narx\r\n";
  writeTestFile(settings, content);
  fillDisk(konsol::joinPath(exeDir, "to'la"));
  ASSERT_TRUE(konsol::writeFile(konsol::joinPath(exeDir, "probe"), "x", 0644)) << "the disk is full";

  ::testing::internal::CaptureStdout();
  config c = loadConfig();
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(c.Ok);
  EXPECT_EQ(c.Key, key);
  EXPECT_EQ(printed, "") << "no notice";
  EXPECT_EQ(readTestFile(settings), content);
  EXPECT_EQ(namesIn(exeDir).size(), 2u) << "nothing left beside the settings";

  std::filesystem::remove(konsol::joinPath(exeDir, "to'la"));
  ::testing::internal::CaptureStdout();
  config next = loadConfig();
  printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Kalit endi shifrlangan holda saqlanadi."), std::string::npos) << printed;
  ::testing::internal::CaptureStdout();
  config after = loadConfig();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(after.Ok);
  EXPECT_EQ(after.Key, key) << "the next start opens the protected key";
  EXPECT_EQ(readTestFile(settings).find(key), std::string::npos);
  restoreKeyStore();
  exeDir = ".";
}

#endif

}  // namespace
