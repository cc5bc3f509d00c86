// The first-run dialogue: asks for the key, the folder and start at logon.
#pragma once

#include <string_view>

#include "error.h"
#include "settings.h"

// Asks on the console for the key and the folder (created with its parents),
// saves them with saveConfig, offers start at logon and says what comes
// next. Returns the key, the folder and defaultServer, Ok set; a settings
// file that can't be written is reported and the answers are used anyway.
// When standard input has ended before the key and the folder are known,
// returns an error whose message tells the user how to write the settings
// file by hand; nothing has been saved then.
result<config> setup();

// The answer to the autostart question, already trimmed: yes when it is
// empty or, lower-cased, begins with "h", "y" or "д"; but "no" in Uzbek is
// no however its apostrophe is typed: an answer that begins with "yo'q",
// "yoʻq" (U+02BB), "yo‘q", "yo’q" or "yo`q", or is the word "yoq". Every
// other answer is no.
bool autostartWanted(std::string_view answer);

// The folder answer, already trimmed, without one pair of double quotes
// around it, as Windows puts them around a path dragged onto the console or
// copied with "Copy as path". A Windows path never holds a double quote.
std::string_view folderAnswer(std::string_view answer);
