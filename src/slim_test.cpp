// Slimming, judged by readers that are not ours: every result is written to
// a file and read back by Python's zipfile (testzip), Info-ZIP's unzip -t and,
// for workbooks, openpyxl and LibreOffice, and compared entry by entry and
// cell by cell with the source as those readers see it.
#include "slim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(keptPart, followsTheKeepList) {
  struct testCase {
    const char* Name;
    bool Kept;
  };
  const testCase cases[] = {
      {"[Content_Types].xml", true},
      {"_rels/.rels", true},
      {"xl/workbook.xml", true},
      {"xl/_rels/workbook.xml.rels", true},
      {"xl/sharedStrings.xml", true},
      {"xl/styles.xml", true},
      {"xl/worksheets/sheet1.xml", true},
      {"xl/worksheets/sheet12.xml", true},
      {"xl/worksheets/sub/sheet1.xml", true},
      {"xl/worksheets/_rels/sheet1.xml.rels", false},
      {"xl/worksheets/sub/_rels/sheet1.xml", false},
      {"xl/worksheets/sheet1.xml.rels", false},
      {"xl/worksheets/", false},
      {"xl/worksheets/sheet1.XML", false},
      {"XL/Workbook.xml", false},
      {"xl/Workbook.xml", false},
      {"xl\\workbook.xml", false},
      {"xl\\worksheets\\sheet1.xml", false},
      {"/xl/workbook.xml", false},
      {"xl/workbook.xml/", false},
      {"xl/styles.xml.bak", false},
      {"xl/theme/theme1.xml", false},
      {"xl/media/image1.png", false},
      {"docProps/app.xml", false},
      {"xl/chartsheets/sheet1.xml", false},
      {"", false},
  };
  for (const testCase& c : cases) EXPECT_EQ(keptPart(c.Name), c.Kept) << c.Name;
}

TEST(slimArchive, archiveWithoutListedPartsIsTheEndRecordAlone) {
  // Made by hand: one local header and its central header, for
  // docProps/app.xml, stored, empty.
  std::string name = "docProps/app.xml";
  std::string local = std::string("PK\x03\x04\x14\0\0\0\0\0\0\0\0\0", 14) + std::string(12, '\0') +
                      std::string("\x10\0\0\0", 4) + name;
  std::string central = std::string("PK\x01\x02\x14\0\x14\0", 8) + std::string(20, '\0') +
                        std::string("\x10\0", 2) + std::string(16, '\0') + name;
  std::string end = std::string("PK\x05\x06\0\0\0\0\x01\0\x01\0", 12) +
                    std::string(1, static_cast<char>(central.size())) + std::string("\0\0\0", 3) +
                    std::string(1, static_cast<char>(local.size())) + std::string(5, '\0');
  std::string a = local + central + end;
  auto [out, err] = slimArchive(zip::memorySource(a));
  ASSERT_FALSE(err) << err.Message;
  EXPECT_EQ(out, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// A workbook of `dataSize` bytes of worksheet data: its one kept entry's
// local header at the start, the directory and end record at the end, zeros
// between; and the largest single read asked of it.
struct bigWorkbook {
  std::string Head, Tail;
  std::uint64_t Size = 0;
  std::size_t LargestRead = 0;
  explicit bigWorkbook(std::uint64_t dataSize) {
    zip::entry e;
    e.Name = "xl/worksheets/sheet1.xml";
    e.VersionMadeBy = e.VersionNeeded = 20;
    e.CompressedSize = e.UncompressedSize = dataSize;
    (void)zip::appendLocalHeader(Head, e);
    (void)zip::appendCentralHeader(Tail, e, 0);
    std::uint64_t cdOffset = Head.size() + dataSize;
    std::size_t cdSize = Tail.size();
    zip::appendEnd(Tail, 1, cdOffset, cdSize);
    Size = cdOffset + Tail.size();
  }
  zip::byteSource source() {
    return {Size, [this](std::uint64_t off, char* buf, std::size_t n) -> error {
              LargestRead = std::max(LargestRead, n);
              if (off > Size || n > Size - off) return makeError("read past the end");
              for (std::size_t i = 0; i < n; ++i) {
                std::uint64_t at = off + i;
                buf[i] = at < Head.size()               ? Head[static_cast<std::size_t>(at)]
                         : at >= Size - Tail.size() ? Tail[static_cast<std::size_t>(at - (Size - Tail.size()))]
                                                    : '\0';
              }
              return {};
            }};
  }
};

TEST(slimArchive, resultOverTheLimitIsRefusedBeforeItsDataIsRead) {
  // 500 MiB of cell data: as much as the program sends at most, and more
  // than a 32-bit program could safely hold.
  bigWorkbook big(500ull << 20);
  auto [out, err] = slimArchive(big.source(), 10 << 20);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message.find("larger than 10485760 bytes"), std::string::npos) << err.Message;
  EXPECT_TRUE(out.empty());
  EXPECT_LE(big.LargestRead, 65557u) << "only the end and the headers were read";
}

TEST(slimArchive, limitHoldsToTheByte) {
  bigWorkbook small(1000);
  auto [whole, err] = slimArchive(small.source());
  ASSERT_FALSE(err) << err.Message;
  ASSERT_GT(whole.size(), 1000u);
  struct testCase {
    std::uint64_t Limit;
    bool Fits;
  };
  const testCase cases[] = {{whole.size(), true}, {whole.size() - 1, false}, {1000, false}};
  for (const testCase& c : cases) {
    auto [out, limitErr] = slimArchive(small.source(), c.Limit);
    EXPECT_EQ(!limitErr, c.Fits) << c.Limit << ": " << limitErr.Message;
    EXPECT_EQ(out, c.Fits ? whole : "") << c.Limit;
  }
}

}  // namespace

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>

#include "zip_test_support.h"

namespace {

using namespace ziptest;
using nlohmann::json;

std::string le32hex(std::uint64_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", unsigned(v & 0xFF), unsigned(v >> 8 & 0xFF),
                unsigned(v >> 16 & 0xFF), unsigned(v >> 24 & 0xFF));
  return buf;
}

// The extra field less its ZIP64 blocks (hex in, hex out).
std::string withoutZip64(const std::string& hex) {
  std::string raw = fromHex(hex), kept;
  for (std::size_t p = 0; p + 4 <= raw.size();) {
    std::size_t len = static_cast<unsigned char>(raw[p + 2]) | static_cast<unsigned char>(raw[p + 3]) << 8;
    if (raw[p] != 1 || raw[p + 1] != 0) kept += raw.substr(p, 4 + len);
    p += 4 + len;
  }
  return toHex(kept);
}

bool sourceReadable(const json& j) {
  return j.value("opened", false) && j["testzip"].is_null() && j["unzip_rc"] <= 1;
}

// One slimmed entry against its source entry, both as Python read them.
void expectSameEntry(const json& src, const json& out) {
  for (const char* key : {"create_version", "create_system", "extract_version", "flag_bits", "compress_type",
                          "time", "date", "crc", "compress_size", "file_size", "external_attr", "comment_hex"})
    EXPECT_EQ(out[key], src[key]) << key;
  EXPECT_EQ(out["extra_hex"], withoutZip64(src["extra_hex"]));
  EXPECT_EQ(out["volume"], 0);
  EXPECT_EQ(out["internal_attr"], 0);
  const json& local = out["local"];
  EXPECT_EQ(local["sig"], 0x04034b50);
  EXPECT_EQ(local["name_hex"], out["name_hex"]);
  EXPECT_EQ(local["flags"], src["flag_bits"]);
  EXPECT_EQ(local["method"], src["compress_type"]);
  EXPECT_EQ(local["extra_hex"], out["extra_hex"]);
  EXPECT_EQ(local["data_sha256"], src["local"]["data_sha256"]) << "stored bytes differ";
  std::string after = local["after_hex"];
  if (int(src["flag_bits"]) & 8) {
    EXPECT_EQ(local["crc"], 0);
    EXPECT_EQ(local["compressed"], 0);
    EXPECT_EQ(local["uncompressed"], 0);
    std::string descriptor = "504b0708" + le32hex(src["crc"]) + le32hex(src["compress_size"]) +
                             le32hex(src["file_size"]);
    EXPECT_EQ(after.substr(0, 32), descriptor);
    after = after.substr(32);
  } else {
    EXPECT_EQ(local["crc"], src["crc"]);
    EXPECT_EQ(local["compressed"], src["compress_size"]);
    EXPECT_EQ(local["uncompressed"], src["file_size"]);
  }
  // Nothing of the source's own descriptor: the next record starts here.
  EXPECT_TRUE(after.starts_with("504b0304") || after.starts_with("504b0102")) << after;
}

// Cells as openpyxl read them ([row, column, value], sheet by sheet); a
// difference is shown by its first cell only, as whole workbooks are too long
// to print.
void expectSameCells(const json& want, const json& got) {
  ASSERT_TRUE(got.is_object()) << "openpyxl read no cells";
  for (const auto& [sheet, wantCells] : want.items()) {
    SCOPED_TRACE("sheet " + sheet);
    ASSERT_TRUE(got.contains(sheet));
    const json& gotCells = got[sheet];
    for (std::size_t i = 0; i < wantCells.size() && i < gotCells.size(); ++i)
      ASSERT_EQ(gotCells[i], wantCells[i]);
    EXPECT_EQ(gotCells.size(), wantCells.size());
  }
  EXPECT_EQ(got.size(), want.size());
}

// Slims source and checks the result: the readers accept it; it holds
// exactly the listed entries of the source, in its order, each with the
// source's fields and stored bytes; openpyxl reads the same cells. A
// refusal is fine only for a source the readers refuse too.
std::string expectFaithfulSlim(const fs::path& source, const scopedTempDir& tmp, cells c) {
  json before = inspect(source, c);
  auto [bytes, err] = slimXlsx(source.string());
  if (err) {
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(err.Message.empty());
    EXPECT_FALSE(sourceReadable(before)) << "the readers take the source, slimming refused it: "
                                         << err.Message;
    return {};
  }
  fs::path out = tmp / "slim.xlsx";
  writeBytes(out, bytes);
  json after = inspect(out, c);
  EXPECT_TRUE(readersAccept(after));
  if (!before.value("opened", false)) return bytes;  // nothing to compare with
  // Which entries stay is the inspector's own reading of the keep-list.
  std::vector<json> kept;
  std::vector<std::string> keptNames;
  for (const json& e : before["entries"]) {
    if (!e.value("kept", false)) continue;
    kept.push_back(e);
    keptNames.push_back(fromHex(e["name_hex"]));
  }
  EXPECT_EQ(names(after), keptNames);
  for (std::size_t i = 0; i < kept.size() && i < after["entries"].size(); ++i) {
    SCOPED_TRACE(keptNames[i]);
    expectSameEntry(kept[i], after["entries"][i]);
  }
  if (c == cells::read && before.contains("cells")) {
    EXPECT_FALSE(after.contains("cells_error")) << after.value("cells_error", std::string());
    expectSameCells(before["cells"], after["cells"]);
  }
  return bytes;
}

// The sample workbooks live beside the project, in ../shared/xlsx-samples;
// a clone of the project alone has none, and their tests are skipped.
bool haveSamples() { return fs::is_directory(SLIM_SAMPLES_DIR); }

std::vector<std::string> sampleNames() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(SLIM_SAMPLES_DIR, ec))
    if (f.path().extension() == ".xlsx") out.push_back(f.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(sampleWorkbooks, areThereOrSkippedSayingSo) {
  if (!haveSamples()) GTEST_SKIP() << "../shared/xlsx-samples not found: the sample workbook tests are skipped";
  EXPECT_FALSE(sampleNames().empty()) << SLIM_SAMPLES_DIR << " holds no .xlsx files";
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string n;
  for (char c : info.param) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

class sampleWorkbook : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!haveReaders()) {
      GTEST_SKIP() << "needs /usr/bin/python3 and unzip";
    }
  }
};

// Workbooks from Excel, LibreOffice, Numbers, libraries and fuzzers (see
// SOURCES.tsv beside them).
TEST_P(sampleWorkbook, slimsFaithfullyOrFailsCleanly) {
  scopedTempDir tmp;
  expectFaithfulSlim(fs::path(SLIM_SAMPLES_DIR) / GetParam(), tmp, cells::read);
}
INSTANTIATE_TEST_SUITE_P(samples, sampleWorkbook, testing::ValuesIn(sampleNames()), testName);
// Without the samples there is nothing to instantiate; the test above says so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(sampleWorkbook);

// Samples from which neither openpyxl nor LibreOffice reads any cells, and
// why; their archives are still checked by the test above.
const std::map<std::string, std::string> unreadableSamples = {
    {"calamine__issue_530.xlsx", "every part name written with backslashes: no reader finds the workbook part"},
    {"phpspreadsheet__Zip-Windows-Directory-Separator.xlsx",
     "part names written with backslashes: no reader finds the workbook part"},
    {"poi__49609.xlsx", "part names with backslashes and in lower case: no reader finds the workbook part"},
    {"poi__clusterfuzz-testcase-minimized-POIFuzzer-5040805309710336.xlsx",
     "a word-processing document with a damaged entry, no workbook part"},
    {"excelize__encryptAES.xlsx", "encrypted: a compound file, not a ZIP archive"},
    {"poi__clusterfuzz-testcase-minimized-POIXSSFFuzzer-5185049589579776.xlsx", "damaged central directory"},
    {"poi__clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-5025401116950528.xlsx", "damaged central directory"},
    {"poi__clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-5636439151607808.xlsx",
     "a cut archive: no end record"},
    {"poi__clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-6504225896792064.xlsx", "damaged central directory"},
    {"poi__crash-274d6342e4842d61be0fb48eaadad6208ae767ae.xlsx", "damaged central directory"},
};

// Sheets that LibreOffice shows otherwise after slimming, because it derives
// their cells from parts the keep-list drops; openpyxl, which reads the cells
// as stored, sees them unchanged.
struct derivedSheet {
  std::string Sample, Sheet;
  const char* Why;
};
const derivedSheet derivedSheets[] = {
    {"closedxml__PivotCacheWithoutSourceData-output.xlsx", "Sheet2",
     "a pivot table rebuilt from its cache (xl/pivotCache/)"},
    {"closedxml__pivottable_duplicated_member_filter.xlsx", "pivot",
     "a pivot table rebuilt from its cache (xl/pivotCache/)"},
    {"closedxml__pivottable_tabular_mode.xlsx", "pivot", "a pivot table rebuilt from its cache (xl/pivotCache/)"},
    {"phpspreadsheet__double_attr_drawing.xlsx", "WiZ_Performance",
     "formulas over a table (xl/tables/) computed afresh: Err:507"},
    {"phpspreadsheet__double_attr_drawing.xlsx", "\xD0\x9A\xD0\xBE\xD0\xBD\xD0\xB4\xD0\xB8\xD1\x86\xD0\xB8\xD0\xBE"
                                                 "\xD0\xBD\xD0\xB5\xD1\x80\xD1\x8B Toshiba",
     "formulas over a table (xl/tables/) computed afresh: Err:507"},
};

// Samples that store their shared strings as xl/SharedStrings.xml, which the
// keep-list, matching letter case, drops (see the test of that below).
struct otherCaseSample {
  const char* Sample;
  const char* CellsBefore;  // Sheet1 as LibreOffice converts it
  const char* CellsAfter;
};
const otherCaseSample otherCaseSharedStrings[] = {
    {"calamine__issue_419.xlsx", "Hello\n", "\n"},
    // Its cells are numbers and need no strings.
    {"excelize__CalcChain.xlsx", "0,1\n", "0,1\n"},
};

std::vector<std::string> hexNames(const json& names) {
  std::vector<std::string> out;
  if (names.is_array())
    for (const auto& n : names) out.push_back(fromHex(n));
  return out;
}

// A sheet as LibreOffice converted it, or "?" when it has none such.
std::string sheetCsv(const json& entry, const std::string& sheet) {
  const json& sheets = entry["libreoffice"];
  return sheets.is_object() && sheets.contains(sheet) ? sheets[sheet].get<std::string>() : "?";
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Every sample at once, as one LibreOffice run converts them all: the cells
// of each source and of its slimmed form, sheet by sheet, must be the same
// for each reader that reads the source, and the samples that no reader
// reads are exactly the ones named above.
TEST(sampleWorkbooks, readersSeeTheSameCellsAfterSlimming) {
  if (!haveSamples()) GTEST_SKIP() << "../shared/xlsx-samples not found: the sample workbook tests are skipped";
  if (!haveReaders() || !fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "needs /usr/bin/python3, unzip and soffice";
  scopedTempDir tmp;
  fs::create_directory(tmp / "slim");
  std::map<std::string, fs::path> slimmed;  // sample -> its slimmed form
  std::string args;
  for (const std::string& name : sampleNames()) {
    fs::path source = fs::path(SLIM_SAMPLES_DIR) / name;
    args += " " + quote(source.string());
    auto [bytes, err] = slimXlsx(source.string());
    if (err) continue;  // the test above checks that the readers refuse it too
    slimmed[name] = tmp / "slim" / name;
    writeBytes(slimmed[name], bytes);
    args += " " + quote(slimmed[name].string());
  }
  runResult r = run(std::string(python) + " " + quote(SLIM_SCRIPTS_DIR "/read_cells.py") + " " +
                    quote((tmp / "work").string()) + args + " 2>&1");
  json seen = json::parse(r.Out, nullptr, false);
  ASSERT_FALSE(seen.is_discarded()) << r.Out;

  const std::vector<std::string> samples = sampleNames();
  for (const auto& [name, why] : unreadableSamples) EXPECT_TRUE(holds(samples, name)) << name << ": no such sample";
  std::set<const derivedSheet*> met;
  for (const std::string& name : samples) {
    SCOPED_TRACE(name);
    const json& src = seen[(fs::path(SLIM_SAMPLES_DIR) / name).string()];
    bool byOpenpyxl = !src["openpyxl"].is_null(), byLibreOffice = !src["libreoffice"].is_null();
    auto listed = unreadableSamples.find(name);
    EXPECT_EQ(byOpenpyxl || byLibreOffice, listed == unreadableSamples.end())
        << (listed == unreadableSamples.end() ? "no reader reads it" : "now read, though listed: " + listed->second);
    if (!byLibreOffice) continue;
    bool otherCase = std::any_of(std::begin(otherCaseSharedStrings), std::end(otherCaseSharedStrings),
                                 [&](const otherCaseSample& c) { return c.Sample == name; });
    if (otherCase) continue;  // sharedStringsInOtherLetterCaseAreDropped says what comes out
    ASSERT_TRUE(slimmed.count(name)) << "LibreOffice reads it; slimming refused it";
    const json& out = seen[slimmed[name].string()];
    ASSERT_TRUE(out["libreoffice"].is_object()) << "LibreOffice cannot load the slimmed workbook";
    const json& want = src["libreoffice"];
    const json& got = out["libreoffice"];
    EXPECT_EQ(got.size(), want.size()) << "sheets";
    for (const auto& [sheet, csv] : want.items()) {
      SCOPED_TRACE("sheet " + sheet);
      ASSERT_TRUE(got.contains(sheet));
      const derivedSheet* derived = nullptr;
      for (const derivedSheet& d : derivedSheets)
        if (d.Sample == name && d.Sheet == sheet) derived = &d;
      if (!derived) {
        EXPECT_EQ(got[sheet], csv);
        continue;
      }
      met.insert(derived);
      EXPECT_NE(got[sheet], csv) << "LibreOffice now shows the same cells: " << derived->Why;
      ASSERT_TRUE(byOpenpyxl) << derived->Why;
      EXPECT_EQ(out["openpyxl"], src["openpyxl"]) << "the cells as stored";
    }
  }
  for (const derivedSheet& d : derivedSheets)
    EXPECT_TRUE(met.count(&d)) << d.Sample << " has no sheet " << d.Sheet << " that LibreOffice reads";
}

// The keep-list matches names exactly, letter case included: a shared-strings
// part stored as xl/SharedStrings.xml is dropped, and a cell whose text it
// holds comes out empty. The rule stays as it is; these samples show it.
TEST(sampleWorkbooks, sharedStringsInOtherLetterCaseAreDropped) {
  if (!haveSamples()) GTEST_SKIP() << "../shared/xlsx-samples not found: the sample workbook tests are skipped";
  if (!haveReaders() || !fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "needs /usr/bin/python3, unzip and soffice";
  scopedTempDir tmp;
  std::string args;
  for (const otherCaseSample& c : otherCaseSharedStrings) {
    fs::path source = fs::path(SLIM_SAMPLES_DIR) / c.Sample;
    auto [bytes, err] = slimXlsx(source.string());
    ASSERT_FALSE(err) << c.Sample << ": " << err.Message;
    writeBytes(tmp / c.Sample, bytes);
    args += " " + quote(source.string()) + " " + quote((tmp / c.Sample).string());
  }
  runResult r = run(std::string(python) + " " + quote(SLIM_SCRIPTS_DIR "/read_cells.py") + " " +
                    quote((tmp / "work").string()) + args + " 2>&1");
  json seen = json::parse(r.Out, nullptr, false);
  ASSERT_FALSE(seen.is_discarded()) << r.Out;
  for (const otherCaseSample& c : otherCaseSharedStrings) {
    SCOPED_TRACE(c.Sample);
    const json& src = seen[(fs::path(SLIM_SAMPLES_DIR) / c.Sample).string()];
    const json& out = seen[(tmp / c.Sample).string()];
    EXPECT_TRUE(holds(hexNames(src["names"]), "xl/SharedStrings.xml"));
    EXPECT_FALSE(holds(hexNames(src["names"]), "xl/sharedStrings.xml"));
    std::vector<std::string> kept = hexNames(out["names"]);
    EXPECT_FALSE(holds(kept, "xl/SharedStrings.xml"));
    EXPECT_TRUE(holds(kept, "xl/worksheets/sheet1.xml"));
    EXPECT_EQ(sheetCsv(src, "Sheet1"), c.CellsBefore);
    EXPECT_EQ(sheetCsv(out, "Sheet1"), c.CellsAfter);
  }
}

// Workbooks made by LibreOffice and openpyxl in the fixture step.
class madeWorkbook : public sampleWorkbook {};
TEST_P(madeWorkbook, slimsFaithfully) {
  fs::path source = fs::path(SLIM_WORKBOOKS_DIR) / GetParam();
  ASSERT_TRUE(fs::exists(source)) << source << ": the fixture step did not make it";
  scopedTempDir tmp;
  bool big = fs::file_size(source) > 8 << 20;
  std::string out = expectFaithfulSlim(source, tmp, big ? cells::skip : cells::read);
  ASSERT_FALSE(out.empty());
  if (big) {
    EXPECT_LT(out.size(), fs::file_size(source) / 8) << "pictures were not dropped";
  }
}
INSTANTIATE_TEST_SUITE_P(fixtures, madeWorkbook,
                         testing::Values("libreoffice.xlsx", "openpyxl_pictures.xlsx",
                                         "pictures_40mib.xlsx"),
                         testName);

class handMade : public testing::Test {
 protected:
  void SetUp() override {
    if (!haveReaders()) {
      GTEST_SKIP() << "needs /usr/bin/python3 and unzip";
    }
  }
  scopedTempDir Tmp;
  // Slims an archive from make_zip.py and returns what the readers see.
  json slimmed(const std::string& args, std::string* bytes = nullptr, const std::string& options = "") {
    fs::path src = Tmp / "source.zip";
    makeZip(src, args);
    auto [out, err] = slimXlsx(src.string());
    EXPECT_FALSE(err) << err.Message;
    writeBytes(Tmp / "slim.zip", out);
    if (bytes) *bytes = out;
    return inspect(Tmp / "slim.zip", cells::skip, options);
  }
};

TEST_F(handMade, keepsListedEntriesInSourceOrder) {
  struct testCase {
    const char* What;
    std::vector<std::string> Names, Kept;
  };
  const testCase cases[] = {
      {"styles first",
       {"xl/styles.xml", "[Content_Types].xml", "docProps/app.xml", "xl/workbook.xml"},
       {"xl/styles.xml", "[Content_Types].xml", "xl/workbook.xml"}},
      {"worksheets near and deep",
       {"xl/worksheets/sheet1.xml", "xl/worksheets/_rels/sheet1.xml.rels", "xl/worksheets/sheet12.xml",
        "xl/worksheets/sub/sheet1.xml", "xl/drawings/drawing1.xml"},
       {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet12.xml", "xl/worksheets/sub/sheet1.xml"}},
      {"other letter case and backslashes",
       {"XL/Workbook.xml", "xl\\workbook.xml", "xl\\worksheets\\sheet1.xml", "_rels/.rels",
        "[content_types].xml"},
       {"_rels/.rels"}},
      {"no shared strings",
       {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
        "xl/styles.xml", "xl/theme/theme1.xml", "xl/worksheets/sheet1.xml", "docProps/core.xml"},
       {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
        "xl/styles.xml", "xl/worksheets/sheet1.xml"}},
      {"directory entries", {"xl/", "xl/worksheets/", "xl/worksheets/sheet1.xml"}, {"xl/worksheets/sheet1.xml"}},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::string args;
    for (const std::string& n : c.Names) args += quote(n) + " ";
    json out = slimmed(args);
    EXPECT_TRUE(readersAccept(out));
    EXPECT_EQ(names(out), c.Kept);
  }
}

TEST_F(handMade, archiveWithoutListedPartsGivesAnEmptyArchive) {
  std::string bytes;
  json out = slimmed("docProps/app.xml xl/media/image1.png XL/WORKBOOK.XML", &bytes);
  EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(out.value("opened", false));
  EXPECT_TRUE(out["entries"].empty());
}

TEST_F(handMade, dataDescriptorsAreWrittenAfresh) {
  // Deflated and stored entries written through an unseekable stream.
  for (const char* method : {"", "--stored"}) {
    SCOPED_TRACE(method);
    fs::path src = Tmp / "source.zip";
    makeZip(src, std::string("--descriptor ") + method +
                     " xl/workbook.xml docProps/app.xml xl/styles.xml xl/worksheets/sheet1.xml");
    json before = inspect(src);
    for (const json& e : before["entries"]) ASSERT_TRUE(int(e["flag_bits"]) & 8) << "fixture lacks descriptors";
    expectFaithfulSlim(src, Tmp, cells::skip);
  }
}

TEST_F(handMade, zip64SourceSlimsToPlainForm) {
  // Every size and offset of the source sits in 0x0001 blocks behind a ZIP64
  // end record; the result needs none of that.
  for (const char* extra : {"", "--descriptor"}) {
    SCOPED_TRACE(extra);
    fs::path src = Tmp / "source.zip";
    makeZip(src, std::string("--zip64 ") + extra + " xl/styles.xml xl/media/a.png xl/workbook.xml");
    json before = inspect(src);
    ASSERT_TRUE(readersAccept(before)) << "fixture not readable";
    ASSERT_FALSE(std::string(before["entries"][0]["extra_hex"]).empty()) << "fixture lacks a 0x0001 block";
    std::string out = expectFaithfulSlim(src, Tmp, cells::skip);
    EXPECT_EQ(out.find(std::string("PK\x06\x06", 4)), std::string::npos) << "needless ZIP64 end record";
  }
}

TEST_F(handMade, bytesAroundTheArchiveLeaveTheResultAlone) {
  const std::string entries = " [Content_Types].xml xl/media/i.png xl/workbook.xml xl/worksheets/sheet1.xml";
  std::string plain;
  slimmed(entries, &plain);
  const char* cases[] = {"--prefix 1000", "--suffix 3000", "--prefix 77 --suffix 5",
                         "--comment 'about PK\\x05\\x06 in a comment'", "--descriptor --prefix 64"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    std::string bytes;
    json out = slimmed(std::string(c) + entries, &bytes);
    EXPECT_TRUE(readersAccept(out));
    if (std::string(c).find("descriptor") == std::string::npos) {
      EXPECT_EQ(bytes, plain);
    }
    EXPECT_EQ(names(out), (std::vector<std::string>{"[Content_Types].xml", "xl/workbook.xml",
                                                     "xl/worksheets/sheet1.xml"}));
  }
}

TEST_F(handMade, directoryOf65535EntriesTakesZip64EndRecords) {
  for (int sheets : {65534, 65535}) {
    SCOPED_TRACE(sheets);
    std::string bytes;
    json out = slimmed("--stored --empty docProps/app.xml --sheets " + std::to_string(sheets), &bytes, "--count");
    EXPECT_TRUE(readersAccept(out));
    EXPECT_EQ(out["count"], sheets);
    bool wide = bytes.size() > 98 && bytes.compare(bytes.size() - 42, 4, "PK\x06\x07") == 0;
    EXPECT_EQ(wide, sheets >= 65535);
  }
}

TEST_F(handMade, refusesWhatIsNoArchive) {
  std::string good = makeZip(Tmp / "good.zip", "[Content_Types].xml xl/workbook.xml xl/styles.xml");
  struct testCase {
    const char* What;
    std::string Bytes;
  };
  const testCase cases[] = {
      {"empty", ""},
      {"text", "name;price\nnon;1200\n"},
      {"the end signature alone", std::string("PK\x05\x06", 4)},
      {"cut to its first local header", good.substr(0, 30)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut inside the directory", good.substr(0, good.size() - 40)},
      {"cut inside the end record", good.substr(0, good.size() - 1)},
      {"end record without the rest", good.substr(good.size() - 22)},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.What);
    writeBytes(Tmp / "bad.xlsx", c.Bytes);
    auto [out, err] = slimXlsx((Tmp / "bad.xlsx").string());
    EXPECT_TRUE(err);
    EXPECT_FALSE(err.Message.empty());
    EXPECT_TRUE(out.empty());
  }
  for (const fs::path& p : {Tmp / "missing.xlsx", Tmp.Path}) {
    auto [out, err] = slimXlsx(p.string());
    EXPECT_TRUE(err) << p;
    EXPECT_TRUE(out.empty());
  }
}

long openFiles() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

TEST_F(handMade, sourceIsOnlyReadAndAlwaysClosed) {
  std::string good = makeZip(Tmp / "good.xlsx", "[Content_Types].xml xl/workbook.xml xl/media/x.png");
  writeBytes(Tmp / "bad.xlsx", good.substr(0, good.size() - 30));
  ::chmod((Tmp / "good.xlsx").c_str(), 0444);  // a source that can't be written
  for (const char* name : {"good.xlsx", "bad.xlsx"}) {
    SCOPED_TRACE(name);
    fs::path p = Tmp / name;
    std::string before = readBytes(p);
    auto mtime = fs::last_write_time(p);
    int files = openFiles();
    auto r = slimXlsx(p.string());
    EXPECT_EQ(openFiles(), files);
    EXPECT_EQ(readBytes(p), before);
    EXPECT_EQ(fs::last_write_time(p), mtime);
  }
}

std::uint32_t crc32(const std::string& data) {
  std::uint32_t c = 0xFFFFFFFF;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320 : c >> 1;
  }
  return ~c;
}

// An archive whose second and third entries and directory lie beyond 4 GiB,
// written sparsely with the writer's functions: the readers check its ZIP64
// offsets, then slimming reads it back through them.
TEST_F(handMade, entriesBeyond4GiBThroughASparseFile) {
  fs::path src = Tmp / "sparse.xlsx";
  struct part {
    std::string Name, Data;
    std::uint64_t At;
  };
  const std::uint64_t far = 0x100000000 + 16;
  const part parts[] = {{"[Content_Types].xml", "<Types/>", 0},
                        {"xl/media/far.png", "not a picture", far},
                        {"xl/workbook.xml", "<workbook/>", far + 4096}};
  std::ofstream f(src, std::ios::binary);
  std::string cd;
  std::uint64_t endOfData = 0;
  for (const part& p : parts) {
    zip::entry e;
    e.Name = p.Name;
    e.VersionMadeBy = e.VersionNeeded = 45;
    e.Crc32 = crc32(p.Data);
    e.CompressedSize = e.UncompressedSize = p.Data.size();
    std::string bytes;
    ASSERT_FALSE(zip::appendLocalHeader(bytes, e));
    bytes += p.Data;
    ASSERT_FALSE(zip::appendCentralHeader(cd, e, p.At));
    f.seekp(static_cast<std::streamoff>(p.At));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    endOfData = p.At + bytes.size();
  }
  std::string tail = cd;
  zip::appendEnd(tail, 3, endOfData, cd.size());
  f.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  f.close();
  ASSERT_TRUE(f.good());

  json before = inspect(src);
  ASSERT_TRUE(readersAccept(before));
  ASSERT_EQ(before["entries"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(before["entries"][i]["header_offset"], parts[i].At);
  std::string out = expectFaithfulSlim(src, Tmp, cells::skip);
  EXPECT_LT(out.size(), 1000u);
}

}  // namespace
#endif
