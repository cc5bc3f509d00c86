// The konnektor: start-up, then the watch cycle, for as long as the window
// stays open.
#include <chrono>
#include <thread>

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
  if (!cfg.Ok) cfg = setup();
  (void)httpInit();  // a failure here shows up as every upload failing
  say("Kuzatilmoqda: %s  (har %d soniyada)", cfg.Folder, passSeconds);

  watchState st;
  st.Sent = loadState();
  for (;;) {
    runPass(st, cfg, std::chrono::steady_clock::now(), std::chrono::system_clock::now());
    std::this_thread::sleep_for(std::chrono::seconds(passSeconds));
  }
}
