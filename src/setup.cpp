#include "setup.h"

#include "app.h"
#include "konsol.h"
#include "log.h"
#include "text.h"

bool autostartWanted(std::string_view answer) {
  std::string a = toLower(answer);
  // The official letter U+02BB, the typographic quotes a phone or a word
  // processor puts in, and the backtick of many Uzbek keyboards: each begins
  // with "y" and would read as yes.
  for (const char* no : {"yo'q", "yo\u02BBq", "yo\u2018q", "yo\u2019q", "yo`q"})
    if (startsWith(a, no)) return false;
  // Without its apostrophe "yoq" also begins "yoqing" and "yoqilsin" (turn
  // it on), so here only the word itself says no.
  if (startsWith(a, "yoq")) {
    unsigned char next = a.size() > 3 ? static_cast<unsigned char>(a[3]) : ' ';
    bool letter = (next >= 'a' && next <= 'z') || next >= 0x80;
    if (!letter) return false;
  }
  return a.empty() || startsWith(a, "h") || startsWith(a, "y") || startsWith(a, "\u0434");
}

std::string_view folderAnswer(std::string_view answer) {
  if (answer.size() >= 2 && answer.front() == '"' && answer.back() == '"')
    answer = answer.substr(1, answer.size() - 2);
  return answer;
}

namespace {

struct answer {
  std::string Text;
  // Standard input had nothing left. An empty line the user typed is an
  // answer like any other; only this one can't be asked again.
  bool NoInput = false;
};

answer ask(const std::string& prompt) {
  konsol::writeOut(prompt);
  std::string line = readLine(stdinReader);
  if (line.empty()) {
    // No line end was read to close the prompt's line, so what is printed
    // next would stand right after it.
    konsol::writeOut("\n");
    return {{}, true};
  }
  return {std::string(trimSpace(line)), false};
}

error inputEnded() {
  return errorf(
      "sozlamalarni so'rab bo'lmadi (kirish oqimi tugadi). Dastur yonidagi %s fayliga "
      "kalit=... va papka=... qatorlarini yozing va konnektorni qayta ishga tushiring.",
      settingsFileName);
}

result<std::string> askKey() {
  for (;;) {
    answer a = ask("1) 1C kalitini kiriting (kabinet -> \"1C ulanish\" -> kalit): ");
    if (a.NoInput) return {{}, inputEnded()};
    if (!a.Text.empty()) return {std::move(a.Text), {}};
  }
}

result<std::string> askFolder() {
  const std::string fallback = konsol::defaultFolder();
  for (;;) {
    answer a = ask("2) Prays-list saqlanadigan papka [Enter = " + fallback + "]: ");
    if (a.NoInput) return {{}, inputEnded()};
    std::string folder(folderAnswer(a.Text));
    if (folder.empty()) folder = fallback;
    error err = konsol::makeDirs(folder);
    if (!err) return {std::move(folder), {}};
    printLine(sprintfv("   Papkani yaratib bo'lmadi: %v", err));
  }
}

void offerAutostart() {
  // An ended input reads here as the empty answer, the default the prompt
  // names: key and folder are known and saved, and this answer alone is no
  // reason to stop a program that can now do its work.
  answer a = ask("3) Kompyuter yoqilganda konnektor o'zi ishga tushsinmi? (ha/yo'q) [ha]: ");
  if (!autostartWanted(a.Text)) return;
  if (error err = konsol::installAutostart())
    printLine(sprintfv("   Avtomatik ishga tushirishni yoqib bo'lmadi: %v", err));
  else
    printLine("   Yoqildi.");
}

}  // namespace

result<config> setup() {
  printLine("");
  printLine("=== Zarvon_KT konnektor: birinchi sozlash ===");
  printLine("");
  auto [key, keyErr] = askKey();
  if (keyErr) return {{}, keyErr};
  auto [folder, folderErr] = askFolder();
  if (folderErr) return {{}, folderErr};
  if (error err = saveConfig(key, folder))
    printLine(sprintfv("Sozlamani saqlab bo'lmadi: %v", err));
  offerAutostart();
  printLine("");
  printLine("Tayyor! Endi 1C'da prays-listni shu papkaga Excel (.xlsx) qilib saqlang:");
  printLine("    " + folder);
  printLine(
      "Konnektor yangi faylni o'zi sezadi va yuboradi. Bu oynani yopmang (kichraytirib qo'ying).");
  printLine("");
  return {{key, folder, defaultServer, true}, {}};
}
