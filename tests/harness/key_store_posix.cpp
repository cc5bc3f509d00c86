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
  konsol::setKeyStoreForTest(konsol::joinPath(dir, "no-machine-id"), konsol::joinPath(dir, "data"));
  return true;
}

void restoreKeyStore() { konsol::setKeyStoreForTest("", ""); }
