// The texts of the start-at-logon entries. Each platform layer only writes
// one of them to its place; building them here keeps them portable and
// testable on any host.
#pragma once

#include <string>

// Windows: a batch file in the user's Startup folder.
inline constexpr const char* autostartBatchName = "Zarvon_KT_konnektor.bat";
// The Startup folder: the APPDATA value followed directly by its fixed
// suffix (no separator added, so an empty value leaves the suffix alone).
std::string startupFolder(const std::string& appData);
// "@echo off" and a "start" line that opens exePath minimised in a new
// console window titled "Zarvon_KT konnektor"; CR LF line ends. The path is
// put between double quotes as it is, so blanks in it are fine.
std::string autostartBatch(const std::string& exePath);

// Linux: a freedesktop autostart entry in the user's autostart folder.
inline constexpr const char* desktopEntryName = "Zarvon_KT_konnektor.desktop";
// An application entry that the desktop session runs at login, in a
// terminal. exePath becomes one quoted Exec argument, escaped so that any
// path comes back unchanged after the desktop has unescaped and split it.
std::string desktopEntry(const std::string& exePath);
