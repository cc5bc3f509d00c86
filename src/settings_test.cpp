#include "settings.h"

#include <gtest/gtest.h>

TEST(parseKV, trimsAndKeepsTheLastLine) {
  settingsMap kv = parseKV("papka = C:\\Narx \r\npapka=C:\\Eski\npapka=C:\\Narx\n");
  EXPECT_EQ(kv["papka"], "C:\\Narx");
}
