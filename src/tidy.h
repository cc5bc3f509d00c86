// Folder tidying after a handled upload: old price files move to
// _yuborilgan, and what lies there longer than 30 days is deleted.
#pragma once

#include <chrono>
#include <string>

// The subfolder of the watched folder that takes the files already sent.
inline constexpr const char* sentFolderName = "_yuborilgan";

// Moves every price file of the folder that was last modified at least an
// hour ago into folder/_yuborilgan (created when needed, replacing a file of
// the same name there), except sentPath, the file just sent, recognised by
// its path as konsol::joinPath builds it. Then deletes every file (not
// folder) in _yuborilgan last modified more than 30 days ago. Logs one line
// for the moves and one for the deletions, each only when there were any.
// Every failure inside is silent: a file that can't be moved or deleted is
// passed over; when the folder can't be listed or _yuborilgan can't be made,
// the tidying ends there without a line.
void tidyFolder(const std::string& folder, const std::string& sentPath);
// The same, with ages measured against the given wall-clock moment.
void tidyFolderAt(const std::string& folder, const std::string& sentPath,
                  std::chrono::system_clock::time_point now);
