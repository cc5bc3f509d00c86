#include "error.h"

namespace detail {
std::string expandVerbs(const char* format) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    out += *p;
    if (*p != '%' || !p[1]) continue;
    ++p;
    out += (*p == 'v') ? 's' : *p;  // "%%" passes through untouched
  }
  return out;
}
}  // namespace detail
