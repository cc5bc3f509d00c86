// Folder tidying after a handled upload: old price files move to
// _yuborilgan, and what lies there longer than 30 days is deleted.
#pragma once

#include <string>

// Every failure inside is silent; nothing here stops the watch cycle.
void tidyFolder(const std::string& folder, const std::string& sentPath);
