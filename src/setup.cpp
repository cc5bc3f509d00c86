#include "setup.h"

#include <cstdlib>

#include "log.h"

config setup() {
  // The dialogue is not built yet.
  printLine("konnektor_sozlama.txt: kalit va papka kerak");
  std::exit(2);
}
