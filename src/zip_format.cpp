#include "zip_format.h"

#include <algorithm>
#include <cstring>

namespace zip {

namespace {

constexpr std::uint64_t endSize = 22;
constexpr std::uint64_t locatorSize = 20;
constexpr std::uint64_t end64Size = 56;
constexpr std::uint64_t centralSize = 46;
constexpr std::uint64_t localSize = 30;
constexpr std::uint32_t max32 = 0xFFFFFFFF;
constexpr std::uint16_t max16 = 0xFFFF;
// A real end record is the last or nearly the last signature in the tail; a
// bound keeps a tail full of false signatures from costing a directory read
// each.
constexpr int maxEndCandidates = 16;

std::uint16_t get16(const char* p) {
  auto u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(u[0] | u[1] << 8);
}
std::uint32_t get32(const char* p) {
  return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}
std::uint64_t get64(const char* p) {
  return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}
std::uint32_t clamp32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, max32)); }
bool wide(std::uint64_t v) { return v >= max32; }

// What the end records say about the directory.
struct endInfo {
  std::uint64_t Count = 0;
  std::uint64_t Size = 0;
  std::uint64_t Offset = 0;
  std::uint64_t After = 0;  // where the record that follows the directory lies
  bool Zip64 = false;
  std::uint64_t Zip64Shift = 0;  // the ZIP64 end record's position less its stated one
};

// The ZIP64 end record lies where the locator says, or, when bytes were put
// before the archive, directly before the locator; either way it must end
// where the locator begins.
result<std::uint64_t> findEnd64(const byteSource& src, std::uint64_t locPos, std::uint64_t stated,
                                std::string& rec) {
  std::uint64_t candidates[] = {stated, locPos >= end64Size ? locPos - end64Size : stated};
  for (std::uint64_t pos : candidates) {
    if (pos > locPos || locPos - pos < end64Size) continue;
    if (error err = src.ReadAt(pos, rec.data(), end64Size)) return {0, err};
    if (get32(rec.data()) != end64Sig) continue;
    std::uint64_t recSize = get64(rec.data() + 4);
    if (recSize >= end64Size - 12 && recSize == locPos - pos - 12) return {pos, {}};
  }
  return {0, makeError("ZIP64 end record not found where its locator points")};
}

result<endInfo> readEnd64(const byteSource& src, std::uint64_t locPos, const char* loc,
                          const endInfo& plain) {
  if (get32(loc + 4) != 0 || get32(loc + 16) > 1) return {{}, makeError("split archives are not supported")};
  std::uint64_t stated = get64(loc + 8);
  std::string rec(end64Size, '\0');
  auto [pos, err] = findEnd64(src, locPos, stated, rec);
  if (err) return {{}, err};
  if (stated > pos) return {{}, makeError("ZIP64 locator points past its end record")};
  const char* r = rec.data();
  endInfo e{get64(r + 32), get64(r + 40), get64(r + 48), pos, true, pos - stated};
  if (get32(r + 16) != 0 || get32(r + 20) != 0 || get64(r + 24) != e.Count)
    return {{}, makeError("split archives are not supported")};
  // A 4-byte field that isn't saturated must tell the same as the wide one.
  if ((plain.Count != max16 && plain.Count != e.Count) ||
      (plain.Size != max32 && plain.Size != e.Size) ||
      (plain.Offset != max32 && plain.Offset != e.Offset))
    return {{}, makeError("end record and ZIP64 end record disagree")};
  return {e, {}};
}

result<endInfo> readEnd(const byteSource& src, std::uint64_t pos, const char* rec) {
  endInfo e{get16(rec + 10), get32(rec + 12), get32(rec + 16), pos, false, 0};
  if (pos >= locatorSize) {
    char loc[locatorSize];
    if (error err = src.ReadAt(pos - locatorSize, loc, locatorSize)) return {{}, err};
    if (get32(loc) == locatorSig) return readEnd64(src, pos - locatorSize, loc, e);
  }
  if (get16(rec + 4) != 0 || get16(rec + 6) != 0 || get16(rec + 8) != e.Count)
    return {{}, makeError("split archives are not supported")};
  return {e, {}};
}

// Splits a raw extra field into its ZIP64 block and the rest, which is kept.
error splitExtra(std::string_view raw, std::string& kept, std::string_view& zip64) {
  bool found = false;
  for (std::size_t p = 0; p < raw.size();) {
    if (raw.size() - p < 4) return makeError("damaged extra field");
    std::uint16_t tag = get16(raw.data() + p);
    std::size_t len = get16(raw.data() + p + 2);
    if (raw.size() - p - 4 < len) return makeError("damaged extra field");
    if (tag != zip64Tag) {
      kept.append(raw.substr(p, 4 + len));
    } else if (!found) {
      zip64 = raw.substr(p + 4, len);
      found = true;
    }
    p += 4 + len;
  }
  return {};
}

// A saturated 4-byte field takes the next 8 bytes of the ZIP64 block.
error wideField(std::uint64_t& field, std::uint32_t narrow, std::string_view zip64, std::size_t& used) {
  field = narrow;
  if (narrow != max32) return {};
  if (zip64.size() - used < 8) return makeError("ZIP64 block missing or too short");
  field = get64(zip64.data() + used);
  used += 8;
  return {};
}

// Fills an entry from its central header h, whose name, extra field and
// comment are known to lie within the directory.
error parseCentral(const char* h, entry& e) {
  std::size_t n = get16(h + 28), m = get16(h + 30), k = get16(h + 32);
  e.VersionMadeBy = get16(h + 4);
  e.VersionNeeded = get16(h + 6);
  e.Flags = get16(h + 8);
  e.Method = get16(h + 10);
  e.ModTime = get16(h + 12);
  e.ModDate = get16(h + 14);
  e.Crc32 = get32(h + 16);
  e.ExternalAttributes = get32(h + 38);
  e.Name.assign(h + centralSize, n);
  e.Comment.assign(h + centralSize + n + m, k);
  std::string_view zip64;
  if (error err = splitExtra({h + centralSize + n, m}, e.Extra, zip64)) return err;
  std::size_t used = 0;  // the block holds only the saturated fields, in this order
  if (error err = wideField(e.UncompressedSize, get32(h + 24), zip64, used)) return err;
  if (error err = wideField(e.CompressedSize, get32(h + 20), zip64, used)) return err;
  return wideField(e.LocalHeaderOffset, get32(h + 42), zip64, used);
}

error parseDirectory(std::string_view cd, const endInfo& end, std::uint64_t prefix,
                     const std::function<bool(std::string_view)>& wanted, directory& dir) {
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < end.Count; ++i) {
    if (cd.size() - pos < centralSize || get32(cd.data() + pos) != centralHeaderSig)
      return errorf("central header %d missing or damaged", static_cast<long long>(i));
    const char* h = cd.data() + pos;
    std::size_t rest = std::size_t{get16(h + 28)} + get16(h + 30) + get16(h + 32);
    if (cd.size() - pos - centralSize < rest)
      return errorf("central header %d runs past the directory", static_cast<long long>(i));
    entry e;
    if (error err = parseCentral(h, e)) return errorf("entry %s: %v", e.Name, err);
    // Entries lie before the directory; this also keeps the shifted offset
    // inside the source.
    if (e.LocalHeaderOffset >= end.Offset) return errorf("entry %s starts past the directory", e.Name);
    e.LocalHeaderOffset += prefix;
    if (wanted(e.Name)) dir.Entries.push_back(std::move(e));
    pos += centralSize + rest;
  }
  if (pos != cd.size()) return makeError("directory size disagrees with its headers");
  return {};
}

// Reads the directory that the end record at pos describes. Bytes before the
// archive show as a directory that lies further on than its stated offset;
// the difference then shifts every offset, and the local headers' signatures
// and names confirm it when the entries are read.
result<directory> readFromEnd(const byteSource& src, std::uint64_t pos, const char* rec,
                              const std::function<bool(std::string_view)>& wanted) {
  auto [end, err] = readEnd(src, pos, rec);
  if (err) return {{}, err};
  // The directory is read whole. Its size comes from the file, as 64 bits,
  // and must neither become a size_t unchecked nor claim the memory of a
  // 32-bit program: a bound far above any workbook's keeps both out.
  if (end.Size > maxDirectorySize) return {{}, makeError("central directory too large")};
  if (end.Size > end.After) return {{}, makeError("directory larger than the bytes before its end")};
  directory dir;
  dir.Start = end.After - end.Size;
  if (end.Offset > dir.Start) return {{}, makeError("directory lies before its stated offset")};
  dir.Prefix = dir.Start - end.Offset;
  if (end.Zip64 && end.Zip64Shift != dir.Prefix)
    return {{}, makeError("ZIP64 end record and directory disagree on the archive's start")};
  if ((end.Count == 0) != (end.Size == 0) || end.Count > end.Size / centralSize)
    return {{}, makeError("directory size disagrees with its entry count")};
  if (end.Count > 0) {
    char sig[4];
    if (error e = src.ReadAt(dir.Start, sig, 4)) return {{}, e};
    if (get32(sig) != centralHeaderSig) return {{}, makeError("no central header where the directory begins")};
  }
  std::string cd(static_cast<std::size_t>(end.Size), '\0');
  if (error e = src.ReadAt(dir.Start, cd.data(), cd.size())) return {{}, e};
  if (error e = parseDirectory(cd, end, dir.Prefix, wanted, dir)) return {{}, e};
  return {std::move(dir), {}};
}

}  // namespace

byteSource memorySource(std::string_view bytes) {
  return {bytes.size(), [bytes](std::uint64_t offset, char* buf, std::size_t n) -> error {
            if (offset > bytes.size() || n > bytes.size() - offset) return makeError("read past the end");
            if (n > 0) std::memcpy(buf, bytes.data() + offset, n);
            return {};
          }};
}

result<directory> readDirectory(const byteSource& src,
                                const std::function<bool(std::string_view)>& wanted) {
  if (src.Size < endSize) return {{}, makeError("too short to be a ZIP archive")};
  std::size_t tailLen = static_cast<std::size_t>(std::min<std::uint64_t>(src.Size, endSize + max16));
  std::uint64_t tailPos = src.Size - tailLen;
  std::string tail(tailLen, '\0');
  if (error err = src.ReadAt(tailPos, tail.data(), tailLen)) return {{}, err};
  error first;
  int tried = 0;
  for (std::size_t i = tailLen - endSize + 1; i-- > 0 && tried < maxEndCandidates;) {
    const char* rec = tail.data() + i;
    // A comment reaching past the file's end marks a false signature.
    if (get32(rec) != endSig || tailLen - i - endSize < get16(rec + 20)) continue;
    ++tried;
    auto r = readFromEnd(src, tailPos + i, rec, wanted);
    if (!r.Err) return r;
    if (!first) first = r.Err;
  }
  if (first) return {{}, first};
  return {{}, makeError("no end of central directory record: not a ZIP archive")};
}

result<std::uint64_t> locateData(const byteSource& src, const entry& e, std::uint64_t end) {
  std::uint64_t off = e.LocalHeaderOffset;
  std::size_t headLen = localSize + e.Name.size();
  if (off > end || end - off < headLen) return {0, errorf("local header of %s runs past the directory", e.Name)};
  std::string head(headLen, '\0');
  if (error err = src.ReadAt(off, head.data(), headLen)) return {0, err};
  if (get32(head.data()) != localHeaderSig) return {0, errorf("no local header for %s", e.Name)};
  if (get16(head.data() + 26) != e.Name.size() || head.compare(localSize, e.Name.size(), e.Name) != 0)
    return {0, errorf("local header of %s names another entry", e.Name)};
  std::uint64_t data = off + headLen + get16(head.data() + 28);
  if (data > end || e.CompressedSize > end - data)
    return {0, errorf("stored bytes of %s run past the directory", e.Name)};
  return {data, {}};
}

error appendLocalHeader(std::string& out, const entry& e) {
  bool descriptor = e.Flags & flagDescriptor;
  bool big = wide(e.CompressedSize) || wide(e.UncompressedSize);
  std::size_t extraLen = e.Extra.size() + (big ? 20 : 0);
  if (e.Name.size() > max16 || extraLen > max16) return makeError("local header fields too long");
  put32(out, localHeaderSig);
  put16(out, e.VersionNeeded);
  put16(out, e.Flags);
  put16(out, e.Method);
  put16(out, e.ModTime);
  put16(out, e.ModDate);
  put32(out, descriptor ? 0 : e.Crc32);
  put32(out, descriptor ? 0 : big ? max32 : static_cast<std::uint32_t>(e.CompressedSize));
  put32(out, descriptor ? 0 : big ? max32 : static_cast<std::uint32_t>(e.UncompressedSize));
  put16(out, static_cast<std::uint16_t>(e.Name.size()));
  put16(out, static_cast<std::uint16_t>(extraLen));
  out += e.Name;
  out += e.Extra;
  if (big) {
    // Its presence tells readers that the data descriptor has 8-byte sizes.
    put16(out, zip64Tag);
    put16(out, 16);
    put64(out, descriptor ? 0 : e.UncompressedSize);
    put64(out, descriptor ? 0 : e.CompressedSize);
  }
  return {};
}

void appendDataDescriptor(std::string& out, const entry& e) {
  if (!(e.Flags & flagDescriptor)) return;
  put32(out, descriptorSig);
  put32(out, e.Crc32);
  if (wide(e.CompressedSize) || wide(e.UncompressedSize)) {
    put64(out, e.CompressedSize);
    put64(out, e.UncompressedSize);
  } else {
    put32(out, static_cast<std::uint32_t>(e.CompressedSize));
    put32(out, static_cast<std::uint32_t>(e.UncompressedSize));
  }
}

error appendCentralHeader(std::string& out, const entry& e, std::uint64_t offset) {
  bool big = wide(e.CompressedSize) || wide(e.UncompressedSize) || wide(offset);
  std::size_t extraLen = e.Extra.size() + (big ? 28 : 0);
  if (e.Name.size() > max16 || extraLen > max16 || e.Comment.size() > max16)
    return makeError("central header fields too long");
  put32(out, centralHeaderSig);
  put16(out, e.VersionMadeBy);
  put16(out, e.VersionNeeded);
  put16(out, e.Flags);
  put16(out, e.Method);
  put16(out, e.ModTime);
  put16(out, e.ModDate);
  put32(out, e.Crc32);
  put32(out, big ? max32 : static_cast<std::uint32_t>(e.CompressedSize));
  put32(out, big ? max32 : static_cast<std::uint32_t>(e.UncompressedSize));
  put16(out, static_cast<std::uint16_t>(e.Name.size()));
  put16(out, static_cast<std::uint16_t>(extraLen));
  put16(out, static_cast<std::uint16_t>(e.Comment.size()));
  put16(out, 0);  // disk number
  put16(out, 0);  // internal attributes
  put32(out, e.ExternalAttributes);
  put32(out, clamp32(offset));
  out += e.Name;
  out += e.Extra;
  if (big) {
    put16(out, zip64Tag);
    put16(out, 24);
    put64(out, e.UncompressedSize);
    put64(out, e.CompressedSize);
    put64(out, offset);
  }
  out += e.Comment;
  return {};
}

void appendEnd(std::string& out, std::uint64_t count, std::uint64_t offset, std::uint64_t size) {
  if (count >= max16 || wide(size) || wide(offset)) {
    put32(out, end64Sig);
    put64(out, end64Size - 12);
    put16(out, 45);  // version made by
    put16(out, 45);  // version needed
    put32(out, 0);   // this disk
    put32(out, 0);   // the directory's disk
    put64(out, count);
    put64(out, count);
    put64(out, size);
    put64(out, offset);
    put32(out, locatorSig);
    put32(out, 0);  // the ZIP64 end record's disk
    put64(out, offset + size);
    put32(out, 1);  // disks in all
  }
  put32(out, endSig);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, max16)));
  put16(out, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, max16)));
  put32(out, clamp32(size));
  put32(out, clamp32(offset));
  put16(out, 0);  // comment length
}

std::uint64_t maxLocalSize(const entry& e) {
  return localSize + e.Name.size() + e.Extra.size() + 20 + 24;
}

std::uint64_t maxCentralSize(const entry& e) {
  return centralSize + e.Name.size() + e.Extra.size() + e.Comment.size() + 28;
}

std::uint64_t minLocalSize(const entry& e) { return localSize + e.Name.size() + e.Extra.size(); }

std::uint64_t minCentralSize(const entry& e) {
  return centralSize + e.Name.size() + e.Extra.size() + e.Comment.size();
}

}  // namespace zip
