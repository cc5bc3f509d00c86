// Key protection for tests that save and load settings: a store of the
// test's own where the platform has one to point at.
#pragma once

#include <string>

// Linux: a machine identity and user data folder inside dir, so a test never
// touches the real ones. Windows: the data-protection API keeps its keys with
// the user's profile, so there is nothing to point elsewhere.
void useTestKeyStore(const std::string& dir);
// Makes key protection fail until restoreKeyStore, where the platform lets a
// test do that (Linux: the machine identity goes missing); false elsewhere.
bool breakKeyStore(const std::string& dir);
// Back to the platform's own store.
void restoreKeyStore();
