// What the platform layer builds the same way everywhere from its primitives.
#include <algorithm>

#include "konsol.h"

namespace konsol {

error readFileInto(const std::string& path, std::string& out, std::uint64_t maxBytes) {
  auto [f, err] = openRead(path);
  if (err) return err;
  // Sized once from the file: growing by doubling would briefly hold the
  // old and the new buffer, 16 MiB for a 9 MiB price file.
  auto [size, sizeErr] = fileSize(f);
  if (!sizeErr) out.reserve(out.size() + static_cast<std::size_t>(std::min(size, maxBytes)));
  std::uint64_t got = 0;
  char buf[65536];
  while (got < maxBytes) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, maxBytes - got));
    auto [n, readErr] = readNext(f, buf, want);
    if (readErr) return readErr;
    if (n == 0) break;
    out.append(buf, n);
    got += n;
  }
  return {};
}

}  // namespace konsol
