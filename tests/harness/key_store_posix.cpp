#include "key_store.h"

#include "konsol.h"
#include "konsol_posix.h"
#include "temp_dir.h"

void useTestKeyStore(const std::string& dir) {
  std::string id = konsol::joinPath(dir, "machine-id");
  writeTestFile(id, "0123456789abcdef0123456789abcdef\n");
  konsol::setKeyStoreForTest(id, konsol::joinPath(dir, "data"));
}

bool breakKeyStore(const std::string& dir) {
  // No machine identity, and no data folder in which to keep one: a file
  // stands where its parent should be.
  std::string blocker = konsol::joinPath(dir, "not-a-folder");
  writeTestFile(blocker, "x");
  konsol::setKeyStoreForTest(konsol::joinPath(dir, "no-machine-id"), konsol::joinPath(blocker, "data"));
  return true;
}

void restoreKeyStore() { konsol::setKeyStoreForTest("", ""); }
