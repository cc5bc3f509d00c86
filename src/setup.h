// The first-run dialogue: asks for the key, the folder and start at logon.
#pragma once

#include "settings.h"

// Returns the key, the folder and the default server, Ok set.
config setup();
