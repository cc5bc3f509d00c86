#include "watcher.h"

#include <nlohmann/json.hpp>

#include "app.h"
#include "base64.h"
#include "json_read.h"
#include "log.h"
#include "text.h"
#include "tidy.h"
#include "upload.h"

sentState decodeState(std::string_view json) {
  sentState s;
  auto [root, err] = parseJson(json);
  if (err) return s;
  s.Name = jsonText(lastMember(root, "name"));
  if (const jsonNode* raw = lastMember(root, "name_bytes"); raw && raw->Kind == jsonNode::kind::string) {
    auto [bytes, rawErr] = base64Decode(raw->Str);
    if (!rawErr) s.Name = std::move(bytes);
  }
  s.Size = jsonInt(lastMember(root, "size"));
  s.MTime = jsonInt(lastMember(root, "mtime"));
  return s;
}

std::string encodeState(const sentState& s) {
  nlohmann::ordered_json j;
  j["name"] = s.Name;
  j["size"] = s.Size;
  j["mtime"] = s.MTime;
  std::string text;
  try {
    text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception&) {
    // A Linux file name need not be UTF-8 (a name from an old Windows share,
    // say). JSON text cannot hold such bytes: "name" carries a readable form
    // with U+FFFD, and "name_bytes" the exact bytes, so the name still
    // compares equal after a restart. UTF-8 names never get this key.
    j["name_bytes"] = base64Encode(s.Name);
    text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  // <, > and & are written as escapes, so the record stays safe to embed.
  std::string out;
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

sentState loadState() {
  auto [text, err] = konsol::readFile(ownFile(stateFileName));
  if (err) return {};
  return decodeState(text);
}

void saveState(const sentState& s) {
  (void)konsol::writeFile(ownFile(stateFileName), encodeState(s), 0644);
}

bool isPriceName(std::string_view name) {
  // Lower-casing leaves "~$" alone and maps no other letter onto ASCII, so
  // the tests need only fold the ASCII tail: a pass over a big folder no
  // longer lower-cases every whole name.
  if (startsWith(name, "~$")) return false;
  auto endsFolded = [name](std::string_view suffix) {
    return name.size() >= suffix.size() && equalFold(name.substr(name.size() - suffix.size()), suffix);
  };
  return endsFolded(".xlsx") || endsFolded(".csv");
}

priceFile newestFile(const std::string& dir) {
  auto [entries, err] = konsol::listDir(dir);
  if (err) return {};
  // One look at each candidate, nothing kept but the newest: the entries come
  // in byte order, so of equal times the first one stays.
  priceFile newest;
  for (const auto& e : entries) {
    if (e.IsDir || !isPriceName(e.Name)) continue;
    std::string path = konsol::joinPath(dir, e.Name);
    auto [info, statErr] = konsol::statPath(path);
    if (statErr || info.IsDir) continue;
    if (newest.Path.empty() || info.modified() > newest.Info.modified())
      newest = {std::move(path), e.Name, info};
  }
  return newest;
}

namespace {

constexpr std::int64_t settleSeconds = 15;

void retryIn(watchState& st, int seconds) {
  st.NextTry = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

std::string verdictLine(const replyResult& r) {
  if (r.Status == "applied") return sprintfv("OK: %s", r.Message);
  if (r.Status == "waiting") return sprintfv("TASDIQ KERAK: %s", r.Message);
  if (r.Status == "unchanged") return "O'zgarmagan \u2014 qayta yuklanmadi.";
  return sprintfv("Server qabul qilmadi: %s", r.Message);
}

void actOn(watchState& st, const config& cfg, const priceFile& f, const uploadOutcome& out) {
  if (out.Err) {
    say("Yuborilmadi: %v. 2 daqiqadan keyin qayta urinaman.", out.Err);
    retryIn(st, 120);
  } else if (out.Status == 401) {
    say("XATO: 1C kaliti noto'g'ri yoki firma faol emas. konnektor_sozlama.txt dagi kalitni "
        "tekshiring (kabinet -> 1C ulanish).");
    retryIn(st, 600);
  } else if (out.Status == 429) {
    retryIn(st, 70);
  } else if (out.Status == 200 || !out.Reply.Result.Status.empty()) {
    say("%s", verdictLine(out.Reply.Result));
    st.Sent = {f.Name, f.Info.Size, f.Info.MTime};
    saveState(st.Sent);
    tidyFolder(cfg.Folder, f.Path);
  } else {
    std::string why = out.Reply.Message.empty() ? sprintfv("server javobi %d", out.Status)
                                                : out.Reply.Message;
    say("Yuborilmadi: %s. 5 daqiqadan keyin qayta urinaman.", why);
    retryIn(st, 300);
  }
}

}  // namespace

void runPass(watchState& st, const config& cfg, monoTime monoNow, wallTime wallNow) {
  if (!(monoNow > st.NextTry)) return;
  priceFile f = newestFile(cfg.Folder);
  if (f.Path.empty()) return;
  if (f.Name == st.Sent.Name && f.Info.Size == st.Sent.Size && f.Info.MTime == st.Sent.MTime)
    return;
  // "Less than 15 s since its time" as "its time after now minus 15 s": no
  // arithmetic on the file's own time, which may lie in any century.
  if (f.Info.modified() > konsol::secondsBefore(konsol::fileTimeOf(wallNow), settleSeconds)) return;
  if (f.Info.Size > sizeCap) {
    say("XATO: %s juda katta (500 MB dan oshiq)", f.Name);
    st.Sent = {f.Name, f.Info.Size, f.Info.MTime};
    saveState(st.Sent);
    return;
  }
  say("Yangi fayl: %s \u2014 yuborilmoqda...", f.Name);
  actOn(st, cfg, f, send(cfg.Key, cfg.Server, f.Path));
}
