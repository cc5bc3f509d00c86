/*
 * Leaves key protection as it is; breakKeyStore reports that with false.
 */
#include "key_store.h"

void useTestKeyStore(const std::string&) {}

bool breakKeyStore(const std::string&) { return false; }

void restoreKeyStore() {}
