// The settings reader and the server check must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  settingsMap kv = parseKV(in);
  for (const auto& [k, v] : kv) {
    if (k.empty() || k.find('\n') != std::string::npos) __builtin_trap();
    (void)allowedServer(v);
  }
  return 0;
}
