// The settings file konnektor_sozlama.txt beside the executable: its reader,
// the server check, the loader and the writer.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "error.h"

// The service's host name, fixed at build time, and the server used when
// the settings name none (or name one that is not admitted).
extern const char* const serviceHost;
extern const char* const defaultServer;

using settingsMap = std::map<std::string, std::string>;

// Parses "key=value" lines: carriage returns dropped, lines split at line
// feeds, each line trimmed of all Unicode white space; empty lines, "#"
// lines, lines without "=" or starting with it are skipped; key and value
// are trimmed; a later line wins. A UTF-8 byte-order mark at the very start
// is ignored.
settingsMap parseKV(std::string_view content);
// parseKV of the file's content as UTF-8 (konsol::settingsText); the empty
// map when it can't be read.
settingsMap readKV(const std::string& path);

// True only for an https URL whose authority holds no "@" and whose host,
// lower-cased and without port, is serviceHost or its "api."/"www." form.
bool allowedServer(std::string_view address);

struct config {
  std::string Key, Folder, Server;
  bool Ok = false;  // key and folder both non-empty
};
// Reads the settings; may log the server warning, may print the recovery
// line, and migrates a plain key to the protected form.
config loadConfig();
// Writes the settings file whole (0600) with the key protected; when the key
// can't be protected nothing is written and that error returned.
error saveConfig(const std::string& key, const std::string& folder);

// The comment block at the top of every written settings file.
extern const char* const settingsHeader;
