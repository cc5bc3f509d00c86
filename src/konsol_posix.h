// Linux-only seams of the platform layer, for tests.
#pragma once

#include <string>

namespace konsol {

// Where the key protection finds the machine's identity (default
// /etc/machine-id) and the user's data folder (default XDG_DATA_HOME, else
// ~/.local/share). Empty texts restore the defaults.
void setKeyStoreForTest(const std::string& machineIdPath, const std::string& dataDir);

}  // namespace konsol
