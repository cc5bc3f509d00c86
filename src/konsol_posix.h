// Linux-only seams of the platform layer, for tests.
#pragma once

#include <string>
#include <vector>

namespace konsol {

// Where the key protection looks for the machine's identity (default
// /etc/machine-id, then /var/lib/dbus/machine-id; when none of them holds
// one, the identity kept in the user's data folder) and the user's data
// folder (default XDG_DATA_HOME, else ~/.local/share). Empty texts restore
// the defaults; a single path replaces the whole list.
void setKeyStoreForTest(const std::vector<std::string>& machineIdPaths, const std::string& dataDir);
void setKeyStoreForTest(const std::string& machineIdPath, const std::string& dataDir);

}  // namespace konsol
