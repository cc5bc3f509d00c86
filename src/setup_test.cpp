#include "setup.h"

#include <gtest/gtest.h>

TEST(autostartWanted, followsTheYesAndNoWords) {
  struct row {
    const char* Answer;
    bool Yes;
  };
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
      {"no", false},
      {"n", false},
      {"\u043d\u0435\u0442", false},  // нет
      {"0", false},
      {"xa", false},
  };
  for (const row& r : rows) EXPECT_EQ(autostartWanted(r.Answer), r.Yes) << "answer: " << r.Answer;
}
