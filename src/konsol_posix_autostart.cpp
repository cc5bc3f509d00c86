// Start at logon on Linux: a freedesktop autostart entry, which desktop
// sessions run at login. The default folder lies in the user's home, as
// there is no drive root a user may write to.
#include <pwd.h>
#include <unistd.h>

#include "autostart.h"
#include "konsol.h"
#include "text.h"

namespace konsol {

namespace {

// HOME, or the account's home when HOME is unset or empty; "" when neither
// is known.
std::string homeFolder() {
  envValue home = getEnv("HOME");
  if (home.Present && !home.Value.empty()) return home.Value;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// XDG_CONFIG_HOME counts only when absolute; the base-directory rules say a
// relative value is to be ignored.
result<std::string> autostartFolder() {
  envValue config = getEnv("XDG_CONFIG_HOME");
  if (config.Present && startsWith(config.Value, "/"))
    return {joinPath(config.Value, "autostart"), {}};
  std::string home = homeFolder();
  if (home.empty()) return {{}, makeError("uy papkasi topilmadi (HOME)")};
  return {joinPath(joinPath(home, ".config"), "autostart"), {}};
}

}  // namespace

std::string defaultFolder() {
  std::string home = homeFolder();
  return home.empty() ? std::string("Zarvon_KT") : joinPath(home, "Zarvon_KT");
}

error installAutostart() {
  // An entry with an empty Exec would start nothing and could not be seen
  // to fail, so a missing path is an error here.
  std::string exe = executablePath();
  if (exe.empty()) return makeError("dasturning yo'lini aniqlab bo'lmadi");
  auto [dir, dirErr] = autostartFolder();
  if (dirErr) return dirErr;
  if (error err = makeDirs(dir)) return errorf("%s: %v", dir, err);
  std::string path = joinPath(dir, desktopEntryName);
  if (error err = writeFile(path, desktopEntry(exe), 0644)) return errorf("%s: %v", path, err);
  return {};
}

}  // namespace konsol
