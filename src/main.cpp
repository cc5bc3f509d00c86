// The konnektor: start-up, then the watch cycle, for as long as the window
// stays open. It ends by itself only when the settings are missing and the
// dialogue can't ask for them.
#include <chrono>
#include <thread>
#include <utility>

#include "app.h"
#include "http.h"
#include "konsol.h"
#include "log.h"
#include "settings.h"
#include "setup.h"
#include "watcher.h"

int main() {
  konsol::setUtf8Console();
  konsol::disableQuickEdit();
  setExeDir();
  openLog();
  printLine(std::string(programTitle) + " " + programVersion);

  config cfg = loadConfig();
  if (!cfg.Ok) {
    auto [asked, err] = setup();
    if (err) {
      printLine(sprintfv("XATO: %v", err));
      return 1;
    }
    cfg = std::move(asked);
  }
  (void)httpInit();  // a failure here shows up as every upload failing
  say("Kuzatilmoqda: %s  (har %d soniyada)", cfg.Folder, passSeconds);

  watchState st;
  st.Sent = loadState();
  for (;;) {
    runPass(st, cfg, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
    std::this_thread::sleep_for(std::chrono::seconds(passSeconds));
  }
}
