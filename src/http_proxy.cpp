/*
 * Reads the proxy address and its exceptions from the environment; an empty upper-case variable
 * falls back to the lower-case one.
 */
#include "http.h"
#include "konsol.h"

namespace {
std::string envFirst(const char* upper, const char* lower) {
  konsol::envValue v = konsol::getEnv(upper);
  if (!v.Present || v.Value.empty()) v = konsol::getEnv(lower);
  return v.Value;
}
}  // namespace

proxySettings proxyFromEnvironment() {
  return {envFirst("HTTPS_PROXY", "https_proxy"), envFirst("NO_PROXY", "no_proxy")};
}
