#include "autostart.h"

#include <gtest/gtest.h>

TEST(autostartBatch, startsTheProgramMinimisedInItsOwnWindow) {
  EXPECT_EQ(
      autostartBatch("C:\\Program Files\\Zarvon KT\\konnektor.exe"),
      "@echo off\r\n"
      "start \"Zarvon_KT konnektor\" /min \"C:\\Program Files\\Zarvon KT\\konnektor.exe\"\r\n");
  // A path that can't be had still leaves a well-formed start line.
  EXPECT_EQ(autostartBatch(""), "@echo off\r\nstart \"Zarvon_KT konnektor\" /min \"\"\r\n");
  EXPECT_EQ(startupFolder("C:\\Users\\Ali\\AppData\\Roaming"),
            "C:\\Users\\Ali\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
  EXPECT_EQ(startupFolder(""), "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
}

TEST(desktopEntry, isAnApplicationRunInATerminal) {
  EXPECT_EQ(desktopEntry("/opt/konnektor/konnektor"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zarvon_KT konnektor\n"
            "Exec=\"/opt/konnektor/konnektor\"\n"
            "Terminal=true\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(desktopEntry, quotesAndEscapesThePathTwice) {
  struct row {
    const char* Path;
    const char* Exec;  // the Exec line as written to the file
  };
  const row rows[] = {
      {"/home/ali/Ish stoli/konnektor", "Exec=\"/home/ali/Ish stoli/konnektor\""},
      // Quote, backtick and dollar get one backslash, which the key file's
      // own escaping then doubles.
      {"/a\"b", "Exec=\"/a\\\\\"b\""},
      {"/a`b", "Exec=\"/a\\\\`b\""},
      {"/a$HOME", "Exec=\"/a\\\\$HOME\""},
      // A backslash: one for the quoting, then both doubled.
      {"/a\\b", "Exec=\"/a\\\\\\\\b\""},
      {"/100%/k", "Exec=\"/100%%/k\""},
      {"/a'b;c&d", "Exec=\"/a'b;c&d\""},
      {"/a\tb", "Exec=\"/a\\tb\""},
      {"/a\nb", "Exec=\"/a\\nb\""},
      {"/home/\u0410\u043b\u0438/konnektor", "Exec=\"/home/\u0410\u043b\u0438/konnektor\""},
  };
  for (const row& r : rows) {
    std::string entry = desktopEntry(r.Path);
    EXPECT_NE(entry.find(std::string("\n") + r.Exec + "\n"), std::string::npos)
        << "path: " << r.Path << "\nentry:\n"
        << entry;
  }
}
