#include "tidy.h"

void tidyFolder(const std::string&, const std::string&) {
  // Tidying is not built yet.
}
