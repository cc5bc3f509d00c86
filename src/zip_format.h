// The ZIP container (PKWARE's APPNOTE), as much of it as copying entries raw
// needs: reading a central directory and the local headers it points to, and
// writing headers, data descriptors and end records, ZIP64 forms included.
// Nothing here inflates, deflates or checks a CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace zip {

inline constexpr std::uint32_t localHeaderSig = 0x04034b50;
inline constexpr std::uint32_t centralHeaderSig = 0x02014b50;
inline constexpr std::uint32_t descriptorSig = 0x08074b50;
inline constexpr std::uint32_t endSig = 0x06054b50;
inline constexpr std::uint32_t end64Sig = 0x06064b50;
inline constexpr std::uint32_t locatorSig = 0x07064b50;
inline constexpr std::uint16_t zip64Tag = 0x0001;
inline constexpr std::uint16_t flagDescriptor = 0x0008;  // sizes and CRC follow the data

// Where an archive's bytes come from: a file through positioned reads, or
// memory in tests and the fuzz target. ReadAt fills exactly n bytes from
// offset or returns an error.
struct byteSource {
  std::uint64_t Size = 0;
  std::function<error(std::uint64_t offset, char* buf, std::size_t n)> ReadAt;
};
// A source over bytes that outlive it.
byteSource memorySource(std::string_view bytes);

// One entry as its central-directory header describes it. Sizes and offset
// are the true values, taken from the ZIP64 block where the 4-byte fields are
// saturated. Extra is the header's extra field without any ZIP64 block: that
// block describes where the entry lay in its old archive, so a writer drops
// it and adds its own where the new archive needs one.
struct entry {
  std::string Name;
  std::string Extra;
  std::string Comment;
  std::uint16_t VersionMadeBy = 0;
  std::uint16_t VersionNeeded = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Method = 0;
  std::uint16_t ModTime = 0;
  std::uint16_t ModDate = 0;
  std::uint32_t Crc32 = 0;
  std::uint32_t ExternalAttributes = 0;
  std::uint64_t CompressedSize = 0;
  std::uint64_t UncompressedSize = 0;
  std::uint64_t LocalHeaderOffset = 0;  // in the source, bytes before the archive counted
};

struct directory {
  std::vector<entry> Entries;  // the wanted entries, in directory order
  std::uint64_t Start = 0;     // where the central directory begins in the source
  std::uint64_t Prefix = 0;    // bytes found before the archive
};

// The largest central directory readDirectory reads: 16 MiB, room for over
// 300 000 entries, where a workbook has dozens or a few thousand.
inline constexpr std::uint64_t maxDirectorySize = 16 << 20;

// Reads the archive's central directory: finds the end record (and its ZIP64
// forms) near the end of the source, then reads and checks every header.
// Keeps the entries whose names `wanted` accepts. Bytes before the archive
// are allowed, and so are bytes after the end record. Any header that doesn't
// fit the source or disagrees with another is an error, and so is a
// directory larger than maxDirectorySize.
result<directory> readDirectory(const byteSource& src,
                                const std::function<bool(std::string_view)>& wanted);

// Reads an entry's local header (its signature and name must match) and
// returns where its stored bytes begin. The header and the CompressedSize
// bytes after it must end at or before `end`, the start of the directory.
result<std::uint64_t> locateData(const byteSource& src, const entry& e, std::uint64_t end);

// --- Writing ---------------------------------------------------------------
// Each function appends one record to `out`. Offsets are those of the new
// archive; nothing here needs the data itself, so the ZIP64 decisions can be
// exercised with any sizes. A field that would overflow its 2-byte length is
// an error, and nothing is appended then.

// The local header: the entry's fields and extra field. With a data
// descriptor (flag bit 3) its CRC-32 and sizes are zero. Sizes of 0xFFFFFFFF
// or more add a 20-byte ZIP64 block holding both sizes (zero with a
// descriptor, whose sizes then are 8 bytes long).
error appendLocalHeader(std::string& out, const entry& e);
// The data descriptor when flag bit 3 is set (16 bytes, or 24 with sizes of
// 0xFFFFFFFF or more); nothing otherwise.
void appendDataDescriptor(std::string& out, const entry& e);
// The central header for an entry whose local header is at `offset`. When
// either size or the offset is 0xFFFFFFFF or more, both sizes read 0xFFFFFFFF
// and a 28-byte ZIP64 block (both sizes and the offset) is appended to the
// extra field; the offset field then reads min(offset, 0xFFFFFFFF).
error appendCentralHeader(std::string& out, const entry& e, std::uint64_t offset);
// The end records for a directory of `count` headers, `size` bytes long at
// `offset`, which they directly follow: the ZIP64 end record and locator
// when count reaches 65535 or size or offset reaches 0xFFFFFFFF, then the
// end record with an empty comment.
void appendEnd(std::string& out, std::uint64_t count, std::uint64_t offset, std::uint64_t size);

// Upper bounds of what the functions above append for an entry, so that a
// writer can reserve its output once, and lower bounds, so that it can refuse
// an archive too large before it holds any of it.
std::uint64_t maxLocalSize(const entry& e);       // header and data descriptor
std::uint64_t maxCentralSize(const entry& e);
inline constexpr std::uint64_t maxEndSize = 56 + 20 + 22;
std::uint64_t minLocalSize(const entry& e);
std::uint64_t minCentralSize(const entry& e);
inline constexpr std::uint64_t minEndSize = 22;

}  // namespace zip
