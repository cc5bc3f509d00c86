// What the platform layer builds the same way everywhere from its primitives.
#include <algorithm>
#include <new>

#include "konsol.h"

namespace konsol {

namespace {

const char* const tooLarge = "file too large to hold in memory";

// Appends up to want bytes; with beyond set, a byte past them is an error.
error readInto(inputFile& f, std::string& out, std::uint64_t want, bool beyond) {
  std::uint64_t got = 0;
  char buf[65536];
  while (got < want) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, want - got));
    auto [read, err] = readNext(f, buf, n);
    if (err) return err;
    if (read == 0) return {};
    out.append(buf, read);
    got += read;
  }
  if (!beyond) return {};
  auto [more, err] = readNext(f, buf, 1);
  if (err) return err;
  return more ? makeError(tooLarge) : error{};
}

}  // namespace

error readFileInto(const std::string& path, std::string& out, std::uint64_t maxBytes) {
  auto [f, err] = openRead(path);
  if (err) return err;
  // A file may hold more than a 32-bit program can address: what is wanted
  // is checked against what the string can take before it becomes a size_t.
  const std::uint64_t room = out.max_size() - out.size();
  auto [size, sizeErr] = fileSize(f);
  if (!sizeErr && std::min(size, maxBytes) > room) return makeError(tooLarge);
  const std::uint64_t want = std::min(maxBytes, room);
  // The memory itself may still run out, most likely in a 32-bit program.
  try {
    // Sized once from the file: growing by doubling would briefly hold the
    // old and the new buffer, 16 MiB for a 9 MiB price file.
    if (!sizeErr) out.reserve(out.size() + static_cast<std::size_t>(std::min(size, want)));
    return readInto(f, out, want, want < maxBytes);
  } catch (const std::bad_alloc&) {
    return makeError("not enough memory to read the file");
  }
}

}  // namespace konsol
