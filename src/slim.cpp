#include "slim.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "konsol.h"

namespace {

constexpr std::array<std::string_view, 6> fixedParts = {
    "[Content_Types].xml", "_rels/.rels",          "xl/workbook.xml",
    "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml", "xl/styles.xml"};

constexpr std::size_t largeBuffer = 2 << 20;

// A kept entry and where its stored bytes begin in the source.
struct piece {
  const zip::entry* E;
  std::uint64_t Data;
};

// Locates every kept entry's bytes. Entries of a sound archive never share
// bytes; refusing ones that do also bounds the result by the source's size.
result<std::vector<piece>> locatePieces(const zip::byteSource& src, const zip::directory& dir) {
  std::vector<piece> pieces;
  pieces.reserve(dir.Entries.size());
  for (const zip::entry& e : dir.Entries) {
    auto [data, err] = zip::locateData(src, e, dir.Start);
    if (err) return {{}, err};
    pieces.push_back({&e, data});
  }
  std::vector<piece> byPlace = pieces;
  std::sort(byPlace.begin(), byPlace.end(), [](const piece& a, const piece& b) {
    return a.E->LocalHeaderOffset < b.E->LocalHeaderOffset;
  });
  for (std::size_t i = 1; i < byPlace.size(); ++i) {
    const piece& prev = byPlace[i - 1];
    if (prev.Data + prev.E->CompressedSize > byPlace[i].E->LocalHeaderOffset)
      return {{}, errorf("entries %s and %s overlap", prev.E->Name, byPlace[i].E->Name)};
  }
  return {std::move(pieces), {}};
}

// Copies one entry: local header, stored bytes read straight into the
// output, data descriptor; its central header goes to cd.
error copyEntry(const zip::byteSource& src, const piece& p, std::string& out, std::string& cd) {
  std::uint64_t offset = out.size();
  if (error err = zip::appendLocalHeader(out, *p.E)) return err;
  std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(p.E->CompressedSize));
  if (error err = src.ReadAt(p.Data, out.data() + at, static_cast<std::size_t>(p.E->CompressedSize)))
    return errorf("reading %s: %v", p.E->Name, err);
  zip::appendDataDescriptor(out, *p.E);
  return zip::appendCentralHeader(cd, *p.E, offset);
}

}  // namespace

bool keptPart(std::string_view name) {
  if (std::find(fixedParts.begin(), fixedParts.end(), name) != fixedParts.end()) return true;
  return name.starts_with("xl/worksheets/") && name.ends_with(".xml") &&
         name.find("/_rels/") == std::string_view::npos;
}

result<std::string> slimArchive(const zip::byteSource& src, std::uint64_t maxBytes) {
  auto [dir, err] = zip::readDirectory(src, keptPart);
  if (err) return {{}, err};
  auto [pieces, locErr] = locatePieces(src, dir);
  if (locErr) return {{}, locErr};
  std::uint64_t total = zip::maxEndSize, cdTotal = 0, least = zip::minEndSize;
  for (const piece& p : pieces) {
    total += zip::maxLocalSize(*p.E) + p.E->CompressedSize;
    cdTotal += zip::maxCentralSize(*p.E);
    least += zip::minLocalSize(*p.E) + p.E->CompressedSize + zip::minCentralSize(*p.E);
  }
  // Refused before any entry is read: a 500 MiB workbook of cell data is
  // never held, however little of it would be dropped.
  if (least > maxBytes) return {{}, errorf("slimmed archive larger than %d bytes", maxBytes)};
  // Non-overlapping pieces keep this below the source's size plus headers,
  // which matters only where size_t is 32 bits wide.
  if (total + cdTotal > std::numeric_limits<std::size_t>::max() / 2)
    return {{}, makeError("slimmed archive too large to hold in memory")};
  std::string out, cd;
  out.reserve(static_cast<std::size_t>(total + cdTotal));
  // A buffer smaller than one large page has nothing to gain.
  if (out.capacity() >= largeBuffer) konsol::adviseLargeBuffer(out.data(), out.capacity());
  cd.reserve(static_cast<std::size_t>(cdTotal));
  for (const piece& p : pieces) {
    if (error e = copyEntry(src, p, out, cd)) return {{}, e};
  }
  std::uint64_t cdOffset = out.size();
  out += cd;
  zip::appendEnd(out, pieces.size(), cdOffset, cd.size());
  if (out.size() > maxBytes)
    return {{}, errorf("slimmed archive larger than %d bytes", maxBytes)};
  return {std::move(out), {}};
}

result<std::string> slimXlsx(const std::string& path, std::uint64_t maxBytes) {
  auto opened = konsol::openRead(path);
  if (opened.Err) return {{}, errorf("cannot open %s: %v", path, opened.Err)};
  konsol::inputFile& file = opened.Value;  // closed when opened goes
  auto [size, sizeErr] = konsol::fileSize(file);
  if (sizeErr) return {{}, errorf("cannot read the size of %s: %v", path, sizeErr)};
  zip::byteSource src{size, [&file](std::uint64_t offset, char* buf, std::size_t n) {
                        return konsol::readAt(file, offset, buf, n);
                      }};
  return slimArchive(src, maxBytes);
}
