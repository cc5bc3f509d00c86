#include "autostart.h"

#include <string_view>

std::string startupFolder(const std::string& appData) {
  return appData + "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
}

std::string autostartBatch(const std::string& exePath) {
  return "@echo off\r\nstart \"Zarvon_KT konnektor\" /min \"" + exePath + "\"\r\n";
}

namespace {

// One argument of the Exec command line: inside double quotes the four
// characters the desktop's parser treats specially get a backslash, and a
// percent sign is doubled, or it would read as a field code.
std::string execArgument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// A string value of the key file: its reader unescapes before it looks at
// the Exec quoting, so the backslashes of that quoting are escaped again.
std::string stringValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    const char* escaped = c == '\\'   ? "\\\\"
                          : c == '\n' ? "\\n"
                          : c == '\t' ? "\\t"
                          : c == '\r' ? "\\r"
                                      : nullptr;
    if (escaped)
      out += escaped;
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string desktopEntry(const std::string& exePath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zarvon_KT konnektor\n"
         "Exec=" +
         stringValue(execArgument(exePath)) +
         "\n"
         "Terminal=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}
