/*
 * Checks the two helpers that interpret typed answers in the first-run dialogue, without a
 * console. Both get text that is already trimmed, as the dialogue passes it, and each test walks a
 * table of answers and expected results.
 */
#include "setup.h"

#include <gtest/gtest.h>

TEST(autostartWanted, followsTheYesAndNoWords) {
  struct row {
    const char* Answer;
    bool Yes;
  };
  // "yoqing" has the letter "i" after "yoq", so it is not the word itself and its "y" says yes;
  // "Yoq." has a full stop there and says no.
  const row rows[] = {
      {"", true},
      {"ha", true},
      {"HA", true},
      {"Yes", true},
      {"y", true},
      {"\u0434\u0430", true},  // да
      {"\u0414\u0410", true},  // ДА
      {"Ha, albatta", true},
      {"yo'q", false},
      {"Yo'q", false},
      {"YO'Q", false},
      {"yo'qmi", false},
      // However the apostrophe is typed, and with none.
      {"yo\u02BBq", false},  // the Uzbek letter U+02BB
      {"YO\u02BBQ", false},
      {"yo\u2018q", false},
      {"Yo\u2019q", false},
      {"yo`q", false},
      {"yoq", false},
      {"YOQ", false},
      {"Yoq.", false},
      {"yoq, kerak emas", false},
      {"yoqing", true},  // "turn it on"
      {"yoqilsin", true},
      {"no", false},
      {"n", false},
      {"\u043d\u0435\u0442", false},  // нет
      {"0", false},
      {"xa", false},
  };
  for (const row& r : rows) EXPECT_EQ(autostartWanted(r.Answer), r.Yes) << "answer: " << r.Answer;
}

TEST(folderAnswer, dropsOnePairOfSurroundingQuotes) {
  struct row {
    const char* Answer;
    const char* Folder;
  };
  // A lone quote is both first and last character, so only the length check keeps it from being
  // taken for a pair and becoming empty, which the dialogue reads as the default folder.
  const row rows[] = {
      {"\"C:\\Ish stoli\\Narx\"", "C:\\Ish stoli\\Narx"},
      {"C:\\Narx", "C:\\Narx"},
      {"\"\"C:\\Narx\"\"", "\"C:\\Narx\""},  // only one pair
      {"\"C:\\Narx", "\"C:\\Narx"},         // not a pair
      {"C:\\Narx\"", "C:\\Narx\""},
      {"\"", "\""},
      {"\"\"", ""},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(folderAnswer(r.Answer), r.Folder) << "answer: " << r.Answer;
}
