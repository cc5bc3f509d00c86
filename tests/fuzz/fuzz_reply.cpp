// Reply decoding and the multipart writer must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload.h"
#include "watcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  serverReply r = decodeReply(in);
  (void)r;
  sentState s = decodeState(in);
  (void)encodeState(s);
  std::string_view name = in.substr(0, in.size() / 3);
  std::string body = multipartBody("b", name, in);
  // The name may never end the header line early.
  if (quotedFileName(name).find_first_of("\r\n") != std::string::npos) __builtin_trap();
  (void)body;
  return 0;
}
