#include "slim.h"

// Placeholder until the slimming lands: the upload then sends the whole file.
result<std::string> slimXlsx(const std::string&) { return {{}, makeError("slimming not built")}; }
