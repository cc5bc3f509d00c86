// Workbook slimming: an .xlsx reduced to the parts that carry cell data.
#pragma once

#include <string>

#include "error.h"

result<std::string> slimXlsx(const std::string& path);
