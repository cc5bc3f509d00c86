// What the platform layer builds the same way everywhere from its primitives.
#include "konsol_files.h"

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

fileTime fileTimeOf(std::chrono::system_clock::time_point t) {
  auto sec = std::chrono::floor<std::chrono::seconds>(t);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - sec);
  return {static_cast<std::int64_t>(sec.time_since_epoch().count()),
          static_cast<std::int32_t>(ns.count())};
}

namespace {

constexpr std::size_t randomDigits = 16;
constexpr char tempSuffix[] = ".tmp";

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "." + name.
std::string replacementPrefix(const std::string& path) {
  std::string prefix = ".";
  prefix += baseName(path);
  prefix += '.';
  return prefix;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A budget of bytes shared by every whole-file write; negative: no limit.
std::int64_t writeBudget = -1;

}  // namespace

result<std::string> replacementPath(const std::string& path) {
  unsigned char bytes[randomDigits / 2];
  if (error err = randomBytes(bytes, sizeof bytes)) return {{}, err};
  static const char digits[] = "0123456789abcdef";
  std::string name = replacementPrefix(path);
  for (unsigned char b : bytes) {
    name += digits[b >> 4];
    name += digits[b & 15];
  }
  return {joinPath(dirName(path), name + tempSuffix), {}};
}

void removeStaleReplacements(const std::string& path) {
  std::string dir = dirName(path), prefix = replacementPrefix(path);
  auto [entries, err] = listDir(dir);
  if (err) return;
  for (const auto& e : entries) {
    std::string_view name = e.Name;
    if (e.IsDir || name.size() != prefix.size() + randomDigits + sizeof tempSuffix - 1 ||
        !name.starts_with(prefix) || !name.ends_with(tempSuffix))
      continue;
    std::string_view digits = name.substr(prefix.size(), randomDigits);
    if (std::all_of(digits.begin(), digits.end(), isHexDigit)) (void)removeFile(joinPath(dir, e.Name));
  }
}

std::size_t writeAllowance(std::size_t want) {
  if (writeBudget < 0) return want;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, static_cast<std::uint64_t>(writeBudget)));
  writeBudget -= static_cast<std::int64_t>(n);
  return n;
}

void failWritesAfterForTest(std::int64_t bytes) { writeBudget = bytes < 0 ? -1 : bytes; }

}  // namespace konsol
