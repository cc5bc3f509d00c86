// The container code on its own: the writer's ZIP64 decisions, tried with
// sizes and offsets far beyond what a test could hold, and the reader over
// sources built in memory, sound and damaged.
#include "zip_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Reads two bytes, low byte first: 34 12 gives 0x1234. The casts to unsigned char matter where
// char is signed, since a byte of 0xFF would otherwise become -1 and the OR would set every higher
// bit. There is no bounds check, so the tests assert a record's length before reading its fields.
std::uint16_t get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    static_cast<unsigned char>(s[at + 1]) << 8);
}
// Two 16-bit halves, the low one first. The upper half is widened before the shift because a
// uint16_t promotes to int, which can't hold 0xFFFF << 16.
std::uint32_t get32(const std::string& s, std::size_t at) {
  return get16(s, at) | static_cast<std::uint32_t>(get16(s, at + 2)) << 16;
}
std::uint64_t get64(const std::string& s, std::size_t at) {
  return get32(s, at) | static_cast<std::uint64_t>(get32(s, at + 4)) << 32;
}
// Overwrites four bytes in place, low byte first. The string doesn't grow, so all four must
// already exist; the damage cases rely on every other offset staying where it was.
void set32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void set16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// One more than a 4-byte field can hold. Its low 32 bits are all zero, so a size cut to 32 bits by
// mistake would read 0.
constexpr std::uint64_t k4G = 0x100000000;
// Both the largest 4-byte value and the mark that the true value is in the ZIP64 block. A true
// value of exactly max32 therefore needs the wide form too, which the boundary rows below check.
constexpr std::uint64_t max32 = 0xFFFFFFFF;

// The entry that writer and reader tests share. Its fixed fields are non-zero and differ from one
// another, so a field written to or read from the wrong place shows up in a comparison.
zip::entry anEntry(std::string name, std::uint64_t compressed, std::uint64_t uncompressed,
                   std::uint16_t flags = 0) {
  zip::entry e;
  e.Name = std::move(name);
  // Tag 0x000a, length 4, then four data bytes. The length 8 is passed because the literal holds
  // zero bytes that would end it early, and the literal is split because "\x00abcd" would read a,
  // b, c and d as more hex digits.
  e.Extra = std::string("\x0a\x00\x04\x00" "abcd", 8);  // another tool's block, kept as it is
  e.Comment = "note";
  e.VersionMadeBy = 0x031e;
  e.VersionNeeded = 20;
  e.Flags = flags;
  e.Method = 8;
  e.ModTime = 0x4b21;
  e.ModDate = 0x58b1;
  e.Crc32 = 0xdeadbeef;
  e.ExternalAttributes = 0x81a40000;
  e.CompressedSize = compressed;
  e.UncompressedSize = uncompressed;
  return e;
}

bool acceptAll(std::string_view) { return true; }

// --- Writer -----------------------------------------------------------------

TEST(zipWriter, centralHeaderTakesWideFormFromTheLimitOn) {
  // Wide says whether a ZIP64 block is expected. OffsetField is listed apart from it because the
  // offset field keeps its own value in the wide form as long as that value fits.
  struct testCase {
    std::uint64_t Compressed, Uncompressed, Offset;
    bool Wide;
    std::uint32_t OffsetField;
  };
  // The first row holds the largest values that still fit. The next three push one value at a time
  // to the limit, so each has to trigger the wide form alone; the last rows go past it, with a
  // small offset and with a large one.
  const testCase cases[] = {
      {max32 - 1, max32 - 1, max32 - 1, false, max32 - 1},
      {max32, 10, 0, true, 0},
      {10, max32, 7, true, 7},
      {10, 10, max32, true, max32},
      {10, 10, k4G, true, max32},
      {5 * k4G, 6 * k4G, 3, true, 3},
      {5 * k4G, 6 * k4G, 7 * k4G, true, max32},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "compressed " << c.Compressed << ", uncompressed "
                                    << c.Uncompressed << ", offset " << c.Offset);
    zip::entry e = anEntry("xl/workbook.xml", c.Compressed, c.Uncompressed);
    std::string h;
    // An error converts to true when it is set, so ASSERT_FALSE means the call succeeded.
    ASSERT_FALSE(zip::appendCentralHeader(h, e, c.Offset));
    // 28 is 4 bytes of tag and length plus three 8-byte values.
    std::size_t extraLen = e.Extra.size() + (c.Wide ? 28 : 0);
    // This has to be an ASSERT: the reads below index into h by these lengths and would run past a
    // shorter string.
    ASSERT_EQ(h.size(), 46 + e.Name.size() + extraLen + e.Comment.size());
    EXPECT_EQ(get32(h, 0), zip::centralHeaderSig);
    // Both size fields are saturated even when one value alone needs it. In the row {10, 10,
    // max32} the sizes would fit, yet both read 0xFFFFFFFF.
    EXPECT_EQ(get32(h, 20), c.Wide ? max32 : c.Compressed);
    EXPECT_EQ(get32(h, 24), c.Wide ? max32 : c.Uncompressed);
    EXPECT_EQ(get16(h, 30), extraLen);
    EXPECT_EQ(get16(h, 34), 0);  // disk
    EXPECT_EQ(get16(h, 36), 0);  // internal attributes
    EXPECT_EQ(get32(h, 42), c.OffsetField);
    std::size_t extraAt = 46 + e.Name.size();
    EXPECT_EQ(h.substr(extraAt, e.Extra.size()), e.Extra);
    // The block comes after the copied extra field. Its length field counts the 24 bytes of values
    // and not the 4 bytes before them, and the uncompressed size stands ahead of the compressed
    // one.
    if (c.Wide) {
      std::size_t b = extraAt + e.Extra.size();
      EXPECT_EQ(get16(h, b), 1);
      EXPECT_EQ(get16(h, b + 2), 24);
      EXPECT_EQ(get64(h, b + 4), c.Uncompressed);
      EXPECT_EQ(get64(h, b + 12), c.Compressed);
      EXPECT_EQ(get64(h, b + 20), c.Offset);
    }
    EXPECT_EQ(h.substr(h.size() - e.Comment.size()), e.Comment);
  }
}

TEST(zipWriter, localHeaderAndDataDescriptor) {
  struct testCase {
    std::uint16_t Flags;
    std::uint64_t Compressed, Uncompressed;
    bool Wide;
    std::size_t DescriptorLen;
  };
  // The 0x800 row sets a second flag bit, so the descriptor must be chosen by testing bit 3 and
  // not by comparing the whole field. The two rows after it bring one size at a time to the limit,
  // and the last row is wide without a descriptor.
  const testCase cases[] = {
      {0, 100, 300, false, 0},
      {zip::flagDescriptor, 100, 300, false, 16},
      {zip::flagDescriptor | 0x800, max32 - 1, max32 - 1, false, 16},
      {zip::flagDescriptor, max32, 300, true, 24},
      {zip::flagDescriptor, 100, 6 * k4G, true, 24},
      {0, 5 * k4G, 6 * k4G, true, 0},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.Flags << ", compressed " << c.Compressed
                                    << ", uncompressed " << c.Uncompressed);
    zip::entry e = anEntry("xl/styles.xml", c.Compressed, c.Uncompressed, c.Flags);
    bool descriptor = c.Flags & zip::flagDescriptor;
    std::string h;
    ASSERT_FALSE(zip::appendLocalHeader(h, e));
    // 4 bytes of tag and length plus two 8-byte sizes; unlike the central block, this one has no
    // offset.
    std::size_t extraLen = e.Extra.size() + (c.Wide ? 20 : 0);
    ASSERT_EQ(h.size(), 30 + e.Name.size() + extraLen);
    EXPECT_EQ(get32(h, 0), zip::localHeaderSig);
    EXPECT_EQ(get16(h, 4), e.VersionNeeded);
    EXPECT_EQ(get16(h, 6), c.Flags);
    EXPECT_EQ(get16(h, 8), e.Method);
    EXPECT_EQ(get16(h, 10), e.ModTime);
    EXPECT_EQ(get16(h, 12), e.ModDate);
    EXPECT_EQ(get32(h, 14), descriptor ? 0 : e.Crc32);
    // Non-zero only where the size fields must be saturated. Zero leaves the choice to the next
    // two checks: 0 with a descriptor, the real size without. Flags 0 with sizes 100 and 300 gives
    // 0 here, so the fields must read 100 and 300.
    std::uint32_t sizeField = descriptor ? 0 : c.Wide ? max32 : 0;
    EXPECT_EQ(get32(h, 18), sizeField ? sizeField : descriptor ? 0 : c.Compressed);
    EXPECT_EQ(get32(h, 22), sizeField ? sizeField : descriptor ? 0 : c.Uncompressed);
    EXPECT_EQ(get16(h, 28), extraLen);
    EXPECT_EQ(h.substr(30, e.Name.size()), e.Name);
    EXPECT_EQ(h.substr(30 + e.Name.size(), e.Extra.size()), e.Extra);
    // With a descriptor the block is still there but holds zeros. It marks the entry as wide, and
    // the real sizes follow the data.
    if (c.Wide) {
      std::size_t b = 30 + e.Name.size() + e.Extra.size();
      EXPECT_EQ(get16(h, b), 1);
      EXPECT_EQ(get16(h, b + 2), 16);
      EXPECT_EQ(get64(h, b + 4), descriptor ? 0 : c.Uncompressed);
      EXPECT_EQ(get64(h, b + 12), descriptor ? 0 : c.Compressed);
    }

    std::string d;
    zip::appendDataDescriptor(d, e);
    // 16 is the signature, the CRC-32 and two 4-byte sizes; 24 has two 8-byte sizes instead.
    ASSERT_EQ(d.size(), c.DescriptorLen);
    // Without the flag nothing was appended, so there is nothing to read.
    if (d.empty()) continue;
    EXPECT_EQ(get32(d, 0), zip::descriptorSig);
    EXPECT_EQ(get32(d, 4), e.Crc32);
    // The compressed size comes first here, the reverse of the order in the ZIP64 block. The
    // second size starts at 12 or 16, depending on the width of the first.
    EXPECT_EQ(d.size() == 24 ? get64(d, 8) : get32(d, 8), c.Compressed);
    EXPECT_EQ(d.size() == 24 ? get64(d, 16) : get32(d, 12), c.Uncompressed);
  }
}

TEST(zipWriter, endRecordsTakeWideFormFromTheLimitOn) {
  struct testCase {
    std::uint64_t Count, Offset, Size;
    bool Wide;
  };
  // The count has a lower limit than the others, 65535, because its field is 2 bytes wide. The
  // first row is an empty archive, which still gets an end record.
  const testCase cases[] = {
      {0, 0, 0, false},
      {65534, max32 - 1, 1000, false},
      {65535, 1000, 1000, true},
      {65536, 1000, 1000, true},
      {3, max32, 1000, true},
      {3, 1000, max32, true},
      {3, 7 * k4G, 5 * k4G, true},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.Count << ", offset " << c.Offset << ", size "
                                    << c.Size);
    std::string r;
    zip::appendEnd(r, c.Count, c.Offset, c.Size);
    // 98 is the ZIP64 end record (56), its locator (20) and the end record (22).
    ASSERT_EQ(r.size(), c.Wide ? 98u : 22u);
    // The end record comes last in both forms, so it is located from the back; in the wide form it
    // starts at 76.
    std::size_t end = r.size() - 22;
    EXPECT_EQ(get32(r, end), zip::endSig);
    EXPECT_EQ(get32(r, end + 4), 0u);  // both disk numbers
    // The template argument is spelled out because the literal is an int and std::min needs both
    // arguments of one type.
    EXPECT_EQ(get16(r, end + 8), std::min<std::uint64_t>(c.Count, 0xFFFF));
    EXPECT_EQ(get16(r, end + 10), std::min<std::uint64_t>(c.Count, 0xFFFF));
    EXPECT_EQ(get32(r, end + 12), std::min(c.Size, max32));
    EXPECT_EQ(get32(r, end + 16), std::min(c.Offset, max32));
    EXPECT_EQ(get16(r, end + 20), 0);  // comment length
    if (!c.Wide) continue;
    EXPECT_EQ(get32(r, 0), zip::end64Sig);
    // The record's size field leaves out the signature and itself, 12 bytes in all: 56 - 12 = 44.
    EXPECT_EQ(get64(r, 4), 44u);
    EXPECT_EQ(get16(r, 12), 45);
    EXPECT_EQ(get16(r, 14), 45);
    EXPECT_EQ(get64(r, 16), 0u);  // both disk numbers
    EXPECT_EQ(get64(r, 24), c.Count);
    EXPECT_EQ(get64(r, 32), c.Count);
    EXPECT_EQ(get64(r, 40), c.Size);
    EXPECT_EQ(get64(r, 48), c.Offset);
    EXPECT_EQ(get32(r, 56), zip::locatorSig);
    EXPECT_EQ(get32(r, 60), 0u);
    EXPECT_EQ(get64(r, 64), c.Offset + c.Size);  // the ZIP64 end record follows the directory
    EXPECT_EQ(get32(r, 72), 1u);
  }
}

TEST(zipWriter, refusesFieldsThatOverflowTheirLengths) {
  // A copied extra field that fits alone but not with the ZIP64 block: 20
  // bytes more in the local header, 28 in the central one.
  zip::entry e = anEntry("xl/workbook.xml", k4G, k4G);
  // Text already in the output, which shows whether a refused call left part of a record behind.
  std::string out = "kept";
  // 65508 bytes. With the central block's 28 that makes 65536, one more than a 2-byte length
  // holds; with the local block's 20 it is 65528, which fits. So the central header is refused and
  // the local one is written.
  e.Extra.assign(0xFFFF - 28 + 1, 'x');
  EXPECT_TRUE(zip::appendCentralHeader(out, e, 0));
  EXPECT_FALSE(zip::appendLocalHeader(out, e));
  // The successful call above appended a header, so the output is reset before the next refusal is
  // measured.
  out = "kept";
  // 65516 bytes, and 20 more again make 65536, this time in the local header.
  e.Extra.assign(0xFFFF - 20 + 1, 'x');
  EXPECT_TRUE(zip::appendLocalHeader(out, e));
  EXPECT_EQ(out.size(), 4u) << "nothing appended";
  // Small sizes need no ZIP64 block, so the same extra field now fits in both headers.
  e.CompressedSize = e.UncompressedSize = 10;
  EXPECT_FALSE(zip::appendLocalHeader(out, e));
  EXPECT_FALSE(zip::appendCentralHeader(out, e, 0));
  // One byte more than a 2-byte length can state. Only the central header carries the comment.
  e.Comment.assign(0x10000, 'c');
  EXPECT_TRUE(zip::appendCentralHeader(out, e, 0));
}

// --- Reader -----------------------------------------------------------------

struct part {
  std::string Name;
  std::string Data;
  std::uint16_t Flags = 0;
};

// An archive made by the writer, so that the reader's tests can bend it.
std::string buildArchive(const std::vector<part>& parts, const std::string& prefix = "") {
  // Central headers are gathered in cd while the entries go straight to out, because the directory
  // has to follow the last entry.
  std::string out = prefix, cd;
  for (const part& p : parts) {
    // The uncompressed size is made up as three times the stored one, so that a swap of the two is
    // noticed. Nothing is really compressed.
    zip::entry e = anEntry(p.Name, p.Data.size(), p.Data.size() * 3, p.Flags);
    // Offsets count from the start of the archive, not of the prefix. The reader has to work out
    // the difference and report it as Prefix.
    std::uint64_t offset = out.size() - prefix.size();
    // EXPECT rather than ASSERT, which returns without a value and so can't be used in a function
    // that returns a string.
    EXPECT_FALSE(zip::appendLocalHeader(out, e));
    out += p.Data;
    zip::appendDataDescriptor(out, e);
    EXPECT_FALSE(zip::appendCentralHeader(cd, e, offset));
  }
  std::uint64_t cdOffset = out.size() - prefix.size();
  out += cd;
  zip::appendEnd(out, parts.size(), cdOffset, cd.size());
  return out;
}

// One entry without a data descriptor and two with one. The image sits in the middle, so leaving
// it out also shows that the order of the others is kept.
const std::vector<part> threeParts = {
    {"[Content_Types].xml", "types-bytes", 0},
    {"xl/media/image1.png", "picture-bytes", zip::flagDescriptor},
    {"xl/workbook.xml", "workbook-bytes", zip::flagDescriptor},
};

TEST(zipReader, readsBackWhatTheWriterWrote) {
  std::string a = buildArchive(threeParts);
  // The source only refers to the bytes, so the string must outlive it.
  auto [dir, err] = zip::readDirectory(zip::memorySource(a), acceptAll);
  ASSERT_FALSE(err) << err.Message;
  ASSERT_EQ(dir.Entries.size(), threeParts.size());
  EXPECT_EQ(dir.Prefix, 0u);
  for (std::size_t i = 0; i < threeParts.size(); ++i) {
    const zip::entry& e = dir.Entries[i];
    // The expected entry is built with the same arguments buildArchive used, so every copied field
    // can be compared. The offset is checked through locateData and the bytes it finds.
    zip::entry want = anEntry(threeParts[i].Name, threeParts[i].Data.size(),
                              threeParts[i].Data.size() * 3, threeParts[i].Flags);
    EXPECT_EQ(e.Name, want.Name);
    EXPECT_EQ(e.Extra, want.Extra);
    EXPECT_EQ(e.Comment, want.Comment);
    EXPECT_EQ(e.VersionMadeBy, want.VersionMadeBy);
    EXPECT_EQ(e.VersionNeeded, want.VersionNeeded);
    EXPECT_EQ(e.Flags, want.Flags);
    EXPECT_EQ(e.Method, want.Method);
    EXPECT_EQ(e.ModTime, want.ModTime);
    EXPECT_EQ(e.ModDate, want.ModDate);
    EXPECT_EQ(e.Crc32, want.Crc32);
    EXPECT_EQ(e.ExternalAttributes, want.ExternalAttributes);
    EXPECT_EQ(e.CompressedSize, want.CompressedSize);
    EXPECT_EQ(e.UncompressedSize, want.UncompressedSize);
    auto [data, locErr] = zip::locateData(zip::memorySource(a), e, dir.Start);
    ASSERT_FALSE(locErr) << locErr.Message;
    EXPECT_EQ(a.substr(data, e.CompressedSize), threeParts[i].Data);
  }
}

TEST(zipReader, keepsOnlyWantedEntriesInDirectoryOrder) {
  std::string a = buildArchive(threeParts);
  auto [dir, err] = zip::readDirectory(zip::memorySource(a),
                                       [](std::string_view n) { return n != "xl/media/image1.png"; });
  ASSERT_FALSE(err) << err.Message;
  ASSERT_EQ(dir.Entries.size(), 2u);
  EXPECT_EQ(dir.Entries[0].Name, "[Content_Types].xml");
  EXPECT_EQ(dir.Entries[1].Name, "xl/workbook.xml");
}

// A source of `size` bytes whose last bytes are `tail` and all others zero:
// an archive beyond 4 GiB without holding it.
zip::byteSource hugeSource(std::uint64_t size, const std::string& tail) {
  // Captures tail by reference, so the caller's string must outlive the source. The tail must not
  // be longer than size, or base would wrap.
  return {size, [size, &tail](std::uint64_t off, char* buf, std::size_t n) -> error {
            std::uint64_t base = size - tail.size();
            // The order matters: once off <= size is known, size - off can't wrap. Comparing off +
            // n with size could overflow for a huge offset.
            if (off > size || n > size - off) return makeError("read past the end");
            for (std::size_t i = 0; i < n; ++i)
              buf[i] = off + i >= base ? tail[static_cast<std::size_t>(off + i - base)] : '\0';
            return {};
          }};
}

TEST(zipReader, readsWideFieldsFromZip64Blocks) {
  // The directory lies beyond 8 GiB and describes entries of 4 GiB and
  // more, so every field needs its ZIP64 form.
  const std::uint64_t cdOffset = 2 * k4G + 1000;
  // The first entry is wide because of its sizes and the second because of its offset alone, so
  // both reasons for a ZIP64 block are read back.
  std::vector<zip::entry> entries = {anEntry("xl/worksheets/sheet1.xml", k4G + 5, 3 * k4G),
                                     anEntry("xl/styles.xml", 10, 30, zip::flagDescriptor)};
  const std::uint64_t offsets[] = {100, k4G + 200};
  std::string cd;
  for (std::size_t i = 0; i < entries.size(); ++i)
    ASSERT_FALSE(zip::appendCentralHeader(cd, entries[i], offsets[i]));
  std::string tail = cd;
  zip::appendEnd(tail, entries.size(), cdOffset, cd.size());
  // 98 bytes of end records confirm that the wide form was chosen before the reader is tried on
  // it.
  ASSERT_EQ(tail.size(), cd.size() + 98);
  // The local headers would lie among the zeros, so this test reads the directory and doesn't call
  // locateData.
  auto [dir, err] = zip::readDirectory(hugeSource(cdOffset + tail.size(), tail), acceptAll);
  ASSERT_FALSE(err) << err.Message;
  ASSERT_EQ(dir.Entries.size(), 2u);
  EXPECT_EQ(dir.Start, cdOffset);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(dir.Entries[i].CompressedSize, entries[i].CompressedSize);
    EXPECT_EQ(dir.Entries[i].UncompressedSize, entries[i].UncompressedSize);
    EXPECT_EQ(dir.Entries[i].LocalHeaderOffset, offsets[i]);
    EXPECT_EQ(dir.Entries[i].Extra, entries[i].Extra) << "the ZIP64 block is not part of the copy";
  }
}

TEST(zipReader, dropsZip64BlocksFromTheCopiedExtraField) {
  // A writer may add a ZIP64 block although no field is saturated; its
  // values describe the old archive and are ignored.
  zip::entry e = anEntry("xl/workbook.xml", 5, 15);
  // Tag 1 and length 16, with the literal's length given because of its zero bytes.
  std::string block("\x01\x00\x10\x00", 4);
  // Were these bytes taken as sizes, both would be 0x7f7f7f7f7f7f7f7f instead of 5 and 15.
  block += std::string(16, '\x7f');
  // The block goes first, so dropping it must leave the block behind it whole.
  e.Extra = block + e.Extra;
  std::string a;
  ASSERT_FALSE(zip::appendLocalHeader(a, e));
  a += "12345";
  std::string cd;
  ASSERT_FALSE(zip::appendCentralHeader(cd, e, 0));
  std::uint64_t cdOffset = a.size();
  a += cd;
  zip::appendEnd(a, 1, cdOffset, cd.size());
  auto [dir, err] = zip::readDirectory(zip::memorySource(a), acceptAll);
  ASSERT_FALSE(err) << err.Message;
  ASSERT_EQ(dir.Entries.size(), 1u);
  EXPECT_EQ(dir.Entries[0].Extra, anEntry("x", 0, 0).Extra);
  EXPECT_EQ(dir.Entries[0].CompressedSize, 5u);
  EXPECT_EQ(dir.Entries[0].UncompressedSize, 15u);
}

TEST(zipReader, findsTheArchiveAmongOtherBytes) {
  std::string plain = buildArchive(threeParts);
  struct testCase {
    const char* What;
    std::string Prefix, Suffix;
  };
  // The false signature is followed by enough bytes to look like a complete end record, and it
  // lies nearer the end than the real one. Its fields all read as 'z' bytes, so a reader that
  // settles for the last signature would fail.
  const testCase cases[] = {
      {"bytes before", "MZ a program that carries the archive\n", ""},
      {"bytes after", "", std::string(700, '\0')},
      {"a false end signature after", "", std::string("PK\x05\x06", 4) + std::string(30, 'z')},
      {"both", std::string(4096, 'p'), std::string(100, 's')},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The prefix goes through buildArchive so that stored offsets don't count it; the suffix is
    // simply added after the end record.
    std::string a = buildArchive(threeParts, c.Prefix) + c.Suffix;
    auto src = zip::memorySource(a);
    auto [dir, err] = zip::readDirectory(src, acceptAll);
    ASSERT_FALSE(err) << err.Message;
    EXPECT_EQ(dir.Prefix, c.Prefix.size());
    ASSERT_EQ(dir.Entries.size(), threeParts.size());
    for (std::size_t i = 0; i < threeParts.size(); ++i) {
      // Entry offsets and Start already include the prefix, so they are used on the whole source
      // as they are.
      auto [data, locErr] = zip::locateData(src, dir.Entries[i], dir.Start);
      ASSERT_FALSE(locErr) << locErr.Message;
      EXPECT_EQ(a.substr(data, threeParts[i].Data.size()), threeParts[i].Data);
    }
  }
}

TEST(zipReader, refusesDamagedArchives) {
  const std::string good = buildArchive(threeParts);
  // The archive has no comment, so its end record is exactly the last 22 bytes.
  const std::size_t end = good.size() - 22;
  // Without a prefix the stored directory offset is also the position in the string.
  const std::size_t cdStart = get32(good, end + 16);
  const std::size_t firstCentral = cdStart;  // of [Content_Types].xml, 19 bytes of name
  struct testCase {
    const char* What;
    std::function<void(std::string&)> Damage;
  };
  // In the end record, +8 and +10 are the counts, +12 the directory's size and +16 its offset. In
  // a central header, +20 is the compressed size, +28 the name length and +42 the local header's
  // offset; the extra field starts at 46 + 19. In the case of stored bytes running on, the first
  // entry's data begins at 30 + 19 + 8 = 57 and the directory at 237, so a size of 237 would end
  // at 294. An offset one back looks, from the end record alone, like one byte before the archive.
  const testCase cases[] = {
      {"no end record", [&](std::string& a) { a[end] = 'X'; }},
      {"truncated before the end record", [&](std::string& a) { a.resize(end + 10); }},
      {"cut in the middle", [&](std::string& a) { a.resize(a.size() / 2); }},
      {"an entry more than the directory has", [&](std::string& a) { set16(a, end + 8, 4), set16(a, end + 10, 4); }},
      {"an entry fewer", [&](std::string& a) { set16(a, end + 8, 2), set16(a, end + 10, 2); }},
      {"counts that disagree", [&](std::string& a) { set16(a, end + 8, 2); }},
      {"a split archive", [&](std::string& a) { set16(a, end + 4, 1); }},
      {"directory size too small", [&](std::string& a) { set32(a, end + 12, get32(a, end + 12) - 1); }},
      {"directory size too large", [&](std::string& a) { set32(a, end + 12, get32(a, end + 12) + 1); }},
      {"directory size past the file", [&](std::string& a) { set32(a, end + 12, 0x7FFFFFFF); }},
      {"directory offset one on", [&](std::string& a) { set32(a, end + 16, get32(a, end + 16) + 1); }},
      {"directory offset one back", [&](std::string& a) { set32(a, end + 16, get32(a, end + 16) - 1); }},
      {"central signature damaged", [&](std::string& a) { a[firstCentral] = 'Q'; }},
      {"name length past the directory", [&](std::string& a) { set16(a, firstCentral + 28, 0xFFFF); }},
      {"extra block longer than its field",
       [&](std::string& a) { set16(a, firstCentral + 46 + 19 + 2, 200); }},
      {"local header signature damaged", [&](std::string& a) { a[0] = 'Q'; }},
      {"local header of another name", [&](std::string& a) { a[30] = '{'; }},
      {"stored bytes running into the directory",
       [&](std::string& a) { set32(a, firstCentral + 20, static_cast<std::uint32_t>(cdStart)); }},
      {"entry starting past the directory",
       [&](std::string& a) { set32(a, firstCentral + 42, static_cast<std::uint32_t>(cdStart + 4)); }},
      {"saturated size without a ZIP64 block", [&](std::string& a) { set32(a, firstCentral + 20, max32); }},
  };
  // The damage to single entries is done to the first one, which this keeps, so its local header
  // is checked too.
  auto wanted = [](std::string_view n) { return n != "xl/media/image1.png"; };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string a = good;
    c.Damage(a);
    auto src = zip::memorySource(a);
    auto [dir, err] = zip::readDirectory(src, wanted);
    // Some damage shows only in a local header, which locateData reads, so an error from either
    // step counts. The loop stops at the first one.
    for (std::size_t i = 0; !err && i < dir.Entries.size(); ++i)
      err = zip::locateData(src, dir.Entries[i], dir.Start).Err;
    EXPECT_TRUE(err);
  }
}

TEST(zipReader, refusesDamagedZip64Records) {
  // One entry in a directory that announces itself through ZIP64 records.
  zip::entry e = anEntry("xl/workbook.xml", 5, 15);
  std::string a;
  ASSERT_FALSE(zip::appendLocalHeader(a, e));
  a += "12345";
  std::string cd;
  ASSERT_FALSE(zip::appendCentralHeader(cd, e, 0));
  std::uint64_t cdOffset = a.size();
  a += cd;
  std::size_t end64 = a.size();
  // A count of 0xFFFF forces the ZIP64 records although the directory holds one header; the next
  // line puts the true count into them.
  zip::appendEnd(a, 0xFFFF, cdOffset, cd.size());
  // Writing the low four bytes of each 8-byte count is enough, since the upper four are already
  // zero.
  set32(a, end64 + 24, 1), set32(a, end64 + 32, 1);  // one entry, in wide form only
  set16(a, a.size() - 14, 0xFFFF), set16(a, a.size() - 12, 0xFFFF);
  const std::size_t loc = end64 + 56;
  // The undamaged archive must be accepted first; otherwise the refusals below could come from the
  // way it was built.
  ASSERT_FALSE(zip::readDirectory(zip::memorySource(a), acceptAll).Err);

  struct testCase {
    const char* What;
    std::function<void(std::string&)> Damage;
  };
  // From loc, +8 is the offset of the ZIP64 end record and +16 the number of disks. The short
  // count 12 bytes from the end becomes 2, which is neither saturated nor equal to the wide count
  // of 1.
  const testCase cases[] = {
      {"locator pointing elsewhere", [&](std::string& s) { set32(s, loc + 8, 3); }},
      {"locator pointing past its record", [&](std::string& s) { set32(s, loc + 8, static_cast<std::uint32_t>(loc)); }},
      {"record signature damaged", [&](std::string& s) { s[end64] = 'Q'; }},
      {"record size wrong", [&](std::string& s) { set32(s, end64 + 4, 45); }},
      {"record counts that disagree", [&](std::string& s) { set32(s, end64 + 24, 2); }},
      {"short and wide counts disagree", [&](std::string& s) { set16(s, s.size() - 12, 2); }},
      {"more disks", [&](std::string& s) { set32(s, loc + 16, 2); }},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string s = a;
    c.Damage(s);
    EXPECT_TRUE(zip::readDirectory(zip::memorySource(s), acceptAll).Err);
  }
}

TEST(zipReader, refusesADirectoryTooLargeToHoldBeforeReadingIt) {
  // End records alone at the end of sources of zeros, claiming directories
  // around the bound and beyond what a 32-bit size_t can count.
  struct testCase {
    std::uint64_t Size;
    bool TooLarge;
  };
  const testCase cases[] = {
      {zip::maxDirectorySize, false},  // within the bound: refused later, for its zeros
      {zip::maxDirectorySize + 1, true},
      {1ull << 30, true},
      {5 * k4G + 46, true},  // would wrap to 46 bytes as a 32-bit size_t
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.Size);
    std::string tail;
    // The directory is claimed to start at 0 and fill everything before the end records, so the
    // claimed size does fit the source and only the bound can rule it out.
    zip::appendEnd(tail, 1, 0, c.Size);
    zip::byteSource src = hugeSource(c.Size + tail.size(), tail);
    std::size_t largestRead = 0;
    // Passes each read on to src and notes the largest request, which shows whether the directory
    // was asked for before its size was checked.
    zip::byteSource watched{src.Size, [&](std::uint64_t off, char* buf, std::size_t n) {
                              largestRead = std::max(largestRead, n);
                              return src.ReadAt(off, buf, n);
                            }};
    auto [dir, err] = zip::readDirectory(watched, acceptAll);
    ASSERT_TRUE(err);
    // Compares in both directions: the size at the bound must fail with some other message, the
    // larger ones with exactly this one.
    EXPECT_EQ(err.Message == "central directory too large", c.TooLarge) << err.Message;
    if (c.TooLarge) {
      // 65557 is a 22-byte end record plus the longest comment its 2-byte length allows, 65535.
      EXPECT_LE(largestRead, 65557u) << "only the tail was read";
    }
  }
}

}  // namespace
