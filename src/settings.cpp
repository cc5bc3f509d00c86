#include "settings.h"

#include "app.h"
#include "base64.h"
#include "http.h"
#include "konsol.h"
#include "log.h"
#include "text.h"

const char* const serviceHost = KONNEKTOR_SERVICE_HOST;
const char* const defaultServer = "https://" KONNEKTOR_SERVICE_HOST;

const char* const settingsHeader =
    "# Zarvon_KT konnektor sozlamasi\r\n"
    "# kalit_shifr \u2014 1C kaliti, Windows tomonidan shifrlangan (faqat shu kompyuter va "
    "foydalanuvchi ocha oladi)\r\n"
    "# Kalitni almashtirish: shu faylni o'chiring va konnektorni qayta ishga tushiring\r\n"
    "# papka \u2014 1C prays-listni saqlaydigan papka\r\n";

settingsMap parseKV(std::string_view content) {
  // Notepad puts a byte-order mark before the first line; without this the
  // first key would silently never match.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  std::string text;
  text.reserve(content.size());
  for (char c : content)
    if (c != '\r') text += c;
  settingsMap out;
  std::string_view rest = text;
  while (true) {
    std::size_t nl = rest.find('\n');
    std::string_view line = trimSpace(rest.substr(0, nl));
    if (!line.empty() && line[0] != '#') {
      std::size_t eq = line.find('=');
      if (eq != std::string_view::npos && eq != 0)
        out[std::string(trimSpace(line.substr(0, eq)))] = std::string(trimSpace(line.substr(eq + 1)));
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return out;
}

settingsMap readKV(const std::string& path) {
  auto [content, err] = konsol::readFile(path);
  if (err) return {};
  return parseKV(konsol::settingsText(std::move(content)));
}

namespace {

// The authority: what stands between "//" and the next "/", "?" or "#".
std::string_view authorityOf(std::string_view address) {
  std::size_t start = address.find("//");
  if (start == std::string_view::npos) return {};
  std::string_view rest = address.substr(start + 2);
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

bool allowedServer(std::string_view address) {
  std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || toLower(address.substr(0, colon)) != "https") return false;
  if (!address.substr(colon + 1).starts_with("//")) return false;
  // The parser would take user information apart; any "@" at all rejects.
  if (authorityOf(address).find('@') != std::string_view::npos) return false;
  auto [url, err] = parseUrl(address);
  if (err || url.Scheme != "https" || url.HasUser) return false;
  std::string host = toLower(url.Host);
  std::string base = serviceHost;
  return host == base || host == "api." + base || host == "www." + base;
}

namespace {

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string chooseServer(const settingsMap& kv) {
  auto it = kv.find("server");
  std::string server = trimTrailingSlashes(it == kv.end() ? std::string() : it->second);
  if (server.empty()) return defaultServer;
  if (allowedServer(server)) return server;
  say("DIQQAT: sozlamadagi server manzili (%s) ruxsat etilmagan \u2014 %s ishlatiladi", server,
      defaultServer);
  return defaultServer;
}

std::string valueOf(const settingsMap& kv, const char* key) {
  auto it = kv.find(key);
  return it == kv.end() ? std::string() : it->second;
}

result<std::string> openProtectedKey(const std::string& text) {
  auto [blob, decodeErr] = base64Decode(text);
  if (decodeErr) return {{}, decodeErr};
  return konsol::unprotectKey(blob);
}

}  // namespace

config loadConfig() {
  settingsMap kv = readKV(ownFile(settingsFileName));
  config c;
  c.Server = chooseServer(kv);
  c.Folder = valueOf(kv, "papka");
  std::string shifr = valueOf(kv, "kalit_shifr");
  if (!shifr.empty()) {
    auto [key, err] = openProtectedKey(shifr);
    if (err || key.empty()) {
      printLine(
          "Kalitni ochib bo'lmadi (sozlama boshqa kompyuter yoki foydalanuvchidan ko'chirilgan "
          "bo'lishi mumkin). Kalitni qayta kiriting.");
      return {{}, c.Folder, c.Server, false};
    }
    c.Key = std::move(key);
  } else if (std::string plain = valueOf(kv, "kalit"); !plain.empty()) {
    c.Key = plain;
    if (!c.Folder.empty() && !saveConfig(c.Key, c.Folder))
      say("Kalit endi shifrlangan holda saqlanadi.");
  }
  c.Ok = !c.Key.empty() && !c.Folder.empty();
  return c;
}

error saveConfig(const std::string& key, const std::string& folder) {
  auto [sealed, err] = konsol::protectKey(key);
  if (err) return err;
  std::string content = settingsHeader;
  content += "kalit_shifr=" + base64Encode(sealed) + "\r\n";
  content += "papka=" + folder + "\r\n";
  return konsol::writeFile(ownFile(settingsFileName), content, 0600);
}
