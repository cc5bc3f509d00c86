// The Linux autostart entry: where it goes, and that a real desktop launcher
// (GLib's) runs the program it names from an awkward path.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>

#include "autostart.h"
#include "child_process.h"
#include "konsol.h"
#include "temp_dir.h"

namespace {

// Sets or unsets environment variables for one test and puts the old values
// back afterwards.
class envGuard {
 public:
  void set(const char* name, std::optional<std::string> value) {
    if (!Saved.count(name)) {
      const char* old = std::getenv(name);
      Saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~envGuard() {
    for (const auto& [name, value] : Saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> Saved;
};

int permsOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace

TEST(installAutostart, writesTheEntryIntoTheUsersAutostartFolder) {
  struct row {
    const char* Case;
    std::optional<std::string> ConfigHome;  // relative to the test folder when not absolute
    const char* Expected;                   // the entry's folder, relative to the test folder
  };
  const row rows[] = {
      {"absolute XDG_CONFIG_HOME", "ABS:cfg/deep", "cfg/deep/autostart"},
      {"relative XDG_CONFIG_HOME is ignored", "relative/cfg", "home/.config/autostart"},
      {"empty XDG_CONFIG_HOME", "", "home/.config/autostart"},
      {"no XDG_CONFIG_HOME", std::nullopt, "home/.config/autostart"},
  };
  for (const row& r : rows) {
    scopedTempDir dir;
    envGuard env;
    env.set("HOME", dir / "home");
    std::optional<std::string> config = r.ConfigHome;
    if (config && config->starts_with("ABS:")) config = dir / config->substr(4);
    env.set("XDG_CONFIG_HOME", config);

    error err = konsol::installAutostart();
    ASSERT_FALSE(err) << r.Case << ": " << err.Message;
    std::string entry = dir / (std::string(r.Expected) + "/" + desktopEntryName);
    EXPECT_EQ(readTestFile(entry), desktopEntry(konsol::executablePath())) << r.Case;
    EXPECT_EQ(permsOf(entry), 0644) << r.Case;
    EXPECT_FALSE(std::filesystem::exists("relative")) << r.Case;
  }
}

TEST(installAutostart, replacesAnEarlierEntry) {
  scopedTempDir dir;
  envGuard env;
  env.set("XDG_CONFIG_HOME", dir.str());
  std::string entry = dir / (std::string("autostart/") + desktopEntryName);
  writeTestFile(entry, "[Desktop Entry]\nExec=/old/place/konnektor --eski-uzun-satr\n");
  ::chmod(entry.c_str(), 0600);

  ASSERT_FALSE(konsol::installAutostart());
  EXPECT_EQ(readTestFile(entry), desktopEntry(konsol::executablePath()));
  EXPECT_EQ(permsOf(entry), 0644);
}

TEST(installAutostart, failsWhenTheAutostartFolderIsAFile) {
  scopedTempDir dir;
  envGuard env;
  env.set("XDG_CONFIG_HOME", dir.str());
  writeTestFile(dir / "autostart", "not a folder");
  error err = konsol::installAutostart();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message, dir / "autostart" + ": Not a directory");
}

// GLib's launcher reads the entry as a desktop session does at login: it
// unescapes the key file value, expands field codes, splits the command line
// and, for Terminal=true, runs it through a terminal emulator, here a
// stand-in that runs what it is given. The program it starts records the
// path it was started by.
TEST(desktopEntry, aDesktopLauncherStartsTheProgramAtAnAwkwardPath) {
  const char* launch = R"(
import os, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
app = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
if app is None:
    sys.exit("the launcher refused the entry")
pids = []
app.launch_uris_as_manager([], None, GLib.SpawnFlags.DO_NOT_REAP_CHILD, None, None,
                           lambda app, pid, *rest: pids.append(pid), None)
for pid in pids:
    _, status = os.waitpid(pid, 0)
    if status != 0:
        sys.exit("the terminal ended with %d" % status)
)";
  const char* paths[] = {
      "Ish stoli/konnektor", "a\"b`c$HOME\\d/konnektor", "it's; a & b/konnektor",
      "\u041d\u0430\u0440\u0445 (1)/konnektor",  // Нарх (1)
  };
  for (const char* relative : paths) {
    scopedTempDir dir;
    std::string program = dir / relative;
    writeTestFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > \"$MARKER\"\n");
    ::chmod(program.c_str(), 0755);
    writeTestFile(dir / "bin/xterm", "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec \"$@\"\n");
    ::chmod((dir / "bin/xterm").c_str(), 0755);
    writeTestFile(dir / "entry.desktop", desktopEntry(program));

    commandResult run = runCommand({"/usr/bin/python3", "-c", launch, dir / "entry.desktop"},
                                   {"PATH=" + dir / "bin", "MARKER=" + dir / "marker"});
    EXPECT_EQ(run.ExitCode, 0) << relative << "\n" << run.Output;
    EXPECT_EQ(readTestFile(dir / "marker"), program) << relative;
  }
}
