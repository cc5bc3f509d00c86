/*
 * Checks the tidying against real files in temporary folders, with ages measured from one fixed
 * moment so that the limits can be tested to a fraction of a second. Each test writes files, sets
 * their times, runs the tidying, then compares what is left on disk and the exact lines logged.
 * The fixture redirects the program's global log for the length of a test and puts the old folder
 * back afterwards. One last test goes through the real clock instead.
 */
#include "tidy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "file_time.h"
#include "konsol.h"
#include "log.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using wallTime = std::chrono::system_clock::time_point;
using std::chrono::days;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Every test tidies at this moment; file times are set relative to it. The
// half second makes an age cut to whole seconds fall on the wrong side.
const wallTime tidyNow{seconds(1736942400) + milliseconds(500)};  // 2025-01-15 12:00:00.5 UTC

// The folder name here and the 30 below are spelled out rather than taken from the constants, so
// changing either one in the program shows up as a failure.
std::string movedMessage(int n) {
  return "Eski " + std::to_string(n) + " ta fayl _yuborilgan papkasiga o'tkazildi";
}
std::string deletedMessage(int n) {
  return "_yuborilgan ichidagi 30 kundan eski " + std::to_string(n) + " ta fayl o'chirildi";
}

// Gives the file (or folder) the modification time tidyNow - age.
void setAgeAt(const std::string& path, std::chrono::nanoseconds age) {
  // A failed ASSERT leaves only this helper; the calling test runs on, already marked as failed. A
  // negative age gives a time in the future.
  ASSERT_TRUE(setModTime(path, std::chrono::time_point_cast<std::chrono::system_clock::duration>(tidyNow - age)))
      << path;
}

void writeAged(const std::string& path, std::chrono::nanoseconds age,
               const std::string& content = "x") {
  // The age is set after writing, because writing would reset the modification time.
  writeTestFile(path, content);
  setAgeAt(path, age);
}

void makeAgedDir(const std::string& path, std::chrono::nanoseconds age) {
  std::error_code ec;
  fs::create_directories(path, ec);
  ASSERT_FALSE(ec) << path << ": " << ec.message();
  setAgeAt(path, age);
}

// With an error code the check doesn't throw; a path that can't be examined counts as absent.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Runs in a fresh watched folder and logs into a second one, so the lines
// that say() wrote can be read back from konnektor.log.
class tidyTest : public ::testing::Test {
 protected:
  // exeDir has to change before openLog, so that the log is created where logged() reads it. If
  // the ASSERT fails, the test body is skipped.
  void SetUp() override {
    savedExeDir = exeDir;
    exeDir = logDir.str();
    openLog();
    ASSERT_TRUE(logFile.isOpen());
  }
  // Runs before the fixture's members are destroyed, so the log is closed while logDir still
  // exists.
  void TearDown() override {
    logFile.close();
    exeDir = savedExeDir;
  }

  // Built with joinPath because the tidying recognises the sent file by comparing path strings; a
  // different separator would break the match.
  std::string in(const std::string& name) const { return konsol::joinPath(watched.str(), name); }
  std::string sent(const std::string& name) const {
    return konsol::joinPath(in(sentFolderName), name);
  }
  // The sent file needn't exist, as only its path is compared.
  void tidy(const std::string& sentName = "sent.xlsx") {
    tidyFolderAt(watched.str(), in(sentName), tidyNow);
  }
  // The messages logged so far, time stamps taken off.
  std::vector<std::string> logged() const {
    std::string text = readTestFile(logDir / logFileName);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      // The stamp takes 19 characters and two spaces follow, hence 21; a shorter line is kept
      // whole.
      out.push_back(line.size() > 21 ? line.substr(21) : line);  // "YYYY-MM-DD hh:mm:ss  "
      at = end + 2;
    }
    return out;
  }

  scopedTempDir watched, logDir;
  std::string savedExeDir;
};

// A file of the given age, and whether the tidying takes it away.
struct agedCase {
  const char* Name;
  std::chrono::nanoseconds Age;
  bool Goes;
};

// The limit falls at 11:00:00.5. The 60-minute file sits exactly on it and goes; the one 100 ms
// younger, at 11:00:00.6, stays. With both times cut to whole seconds it would look an hour old
// and move.
TEST_F(tidyTest, movesPriceFilesAnHourOldAndLeavesTheRest) {
  const agedCase cases[] = {
      {"a_59min.xlsx", minutes(59), false},
      {"b_just_under_an_hour.csv", minutes(60) - milliseconds(100), false},
      {"c_60min.xlsx", minutes(60), true},
      {"d_two_hours.csv", hours(2), true},
      {"NARX.XLSX", hours(2), true},
      {"narx.Csv", hours(2), true},
      {"future.csv", -hours(2), false},
      {"old.xlsm", days(90), false},
      {"old.xls", days(90), false},
      {"notes.txt", days(90), false},
      {"~$narx.xlsx", days(90), false},
      {"~$NARX.CSV", days(90), false},
      {"sent.xlsx", days(90), false},  // the file just sent, however old
  };
  // Each file holds its own name, so the content check below shows that the right file arrived.
  for (const auto& c : cases) writeAged(in(c.Name), c.Age, c.Name);
  // The folder has a price file's name and is old enough, leaving its being a folder as the reason
  // it stays.
  makeAgedDir(in("papka.xlsx"), days(90));

  tidy("sent.xlsx");

  for (const auto& c : cases) {
    EXPECT_EQ(exists(in(c.Name)), !c.Goes) << c.Name;
    EXPECT_EQ(exists(sent(c.Name)), c.Goes) << c.Name;
    if (c.Goes) {
      EXPECT_EQ(readTestFile(sent(c.Name)), c.Name) << c.Name;
    }
  }
  EXPECT_TRUE(fs::is_directory(in("papka.xlsx")));
  EXPECT_FALSE(exists(sent("papka.xlsx")));
  EXPECT_EQ(logged(), std::vector<std::string>{movedMessage(4)});
}

// Here a file exactly on the limit stays, the reverse of the rule for moving. The one 200 ms past
// it must go, though cut to whole seconds it would seem to be exactly 30 days old.
TEST_F(tidyTest, deletesWhatLiesInTheSentFolderLongerThanThirtyDays) {
  const agedCase cases[] = {
      {"under30.xlsx", days(30) - milliseconds(200), false},
      {"exactly30.csv", days(30), false},
      {"just_over30.csv", days(30) + milliseconds(200), true},
      {"over30.xlsx", days(31), true},
      {"notes.txt", days(31), true},  // any name, not only price files
      {"young.pdf", days(1), false},
  };
  for (const auto& c : cases) writeAged(sent(c.Name), c.Age);
  writeAged(sent("arxiv/ichki.csv"), days(60));
  // Set after the file inside is written, since creating an entry updates the folder's own time.
  setAgeAt(sent("arxiv"), days(60));

  tidy();

  for (const auto& c : cases) EXPECT_EQ(exists(sent(c.Name)), !c.Goes) << c.Name;
  EXPECT_TRUE(exists(sent("arxiv/ichki.csv")));  // a folder and what it holds stay
  EXPECT_EQ(logged(), std::vector<std::string>{deletedMessage(3)});
}

// On Windows a plain DeleteFile refuses a read-only file, so this holds konsol::removeFile to
// coping with the attribute.
TEST_F(tidyTest, deletesAReadOnlyFile) {
  writeAged(sent("readonly.csv"), days(40));
  std::error_code ec;
  fs::permissions(sent("readonly.csv"), fs::perms(0444), ec);
  ASSERT_FALSE(ec) << ec.message();

  tidy();

  EXPECT_FALSE(exists(sent("readonly.csv")));
  EXPECT_EQ(logged(), std::vector<std::string>{deletedMessage(1)});
}

// The differing contents tell which copy survived. The replaced one isn't counted as a deletion,
// so a single line is logged.
TEST_F(tidyTest, replacesAnEarlierCopyInTheSentFolder) {
  writeAged(sent("narx.xlsx"), hours(1), "eski nusxa");
  writeAged(in("narx.xlsx"), hours(3), "yangi nusxa");

  tidy();

  EXPECT_FALSE(exists(in("narx.xlsx")));
  EXPECT_EQ(readTestFile(sent("narx.xlsx")), "yangi nusxa");
  EXPECT_EQ(logged(), std::vector<std::string>{movedMessage(1)});
}

// A rename keeps the last write time, and the deletion pass lists the sent folder after the moves,
// so it already finds this file 40 days old.
TEST_F(tidyTest, aFileMovedFortyDaysAfterItsLastWriteIsDeletedInTheSameRun) {
  writeAged(in("narx.csv"), days(40));

  tidy();

  EXPECT_FALSE(exists(in("narx.csv")));
  EXPECT_FALSE(exists(sent("narx.csv")));
  EXPECT_EQ(logged(), (std::vector<std::string>{movedMessage(1), deletedMessage(1)}));
}

// The failed rename must not end the loop: the other file still moves, and the count is 1, not 2.
TEST_F(tidyTest, aFailedMoveIsPassedOverAndNotCounted) {
  writeAged(in("band.csv"), hours(2));
  writeAged(in("erkin.csv"), hours(2));
  // A non-empty folder of the same name in the way: the rename can't replace it.
  writeTestFile(sent("band.csv/ichida.txt"), "x");

  tidy();

  EXPECT_TRUE(exists(in("band.csv")));
  EXPECT_TRUE(exists(sent("band.csv/ichida.txt")));
  EXPECT_TRUE(exists(sent("erkin.csv")));
  EXPECT_EQ(logged(), std::vector<std::string>{movedMessage(1)});
}

TEST_F(tidyTest, logsNothingWhenNothingHappened) {
  writeAged(in("yangi.xlsx"), minutes(10));
  writeAged(in("notes.txt"), days(90));
  writeAged(sent("oldingi.csv"), days(10));

  tidy();

  EXPECT_TRUE(exists(in("yangi.xlsx")));
  EXPECT_TRUE(exists(sent("oldingi.csv")));
  EXPECT_EQ(logged(), std::vector<std::string>{});
}

// The folder is made only once a file has passed every check for moving. The deletion pass then
// finds nothing to list and stays silent.
TEST_F(tidyTest, makesNoSentFolderWhenNothingMoves) {
  writeAged(in("yangi.xlsx"), minutes(10));

  tidy();

  EXPECT_FALSE(exists(in(sentFolderName)));
  EXPECT_EQ(logged(), std::vector<std::string>{});
}

// A plain file blocks the folder's name, so makeDirs fails and the run ends before the deletion
// pass. The 40-day-old file therefore stays too.
TEST_F(tidyTest, stopsWhenTheSentFolderCannotBeMade) {
  writeTestFile(in(sentFolderName), "a file where the folder should be");
  writeAged(in("narx.xlsx"), hours(2));
  writeAged(in("narx.csv"), days(40));

  tidy();

  EXPECT_TRUE(exists(in("narx.xlsx")));
  EXPECT_TRUE(exists(in("narx.csv")));
  EXPECT_TRUE(fs::is_regular_file(in(sentFolderName)));
  EXPECT_EQ(logged(), std::vector<std::string>{});
}

// Listing fails before anything is created, so the missing watched folder isn't brought into being
// as the parent of the sent folder.
TEST_F(tidyTest, aFolderThatCannotBeListedIsLeftAlone) {
  tidyFolderAt(in("yoq"), in("yoq/sent.xlsx"), tidyNow);

  EXPECT_FALSE(exists(in("yoq")));
  EXPECT_EQ(logged(), std::vector<std::string>{});
}

// The ages lie 60 and 50 minutes from the one-hour limit, so the time the test itself takes can't
// change the outcome.
TEST_F(tidyTest, measuresAgesAgainstTheRealClock) {
  writeTestFile(in("eski.csv"), "x");
  setAge(in("eski.csv"), 2 * 3600);
  writeTestFile(in("yangi.csv"), "x");
  setAge(in("yangi.csv"), 10 * 60);

  tidyFolder(watched.str(), in("sent.xlsx"));

  EXPECT_TRUE(exists(sent("eski.csv")));
  EXPECT_TRUE(exists(in("yangi.csv")));
}

}  // namespace
