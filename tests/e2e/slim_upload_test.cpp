// A big workbook full of pictures goes out slimmed, and the service gets an
// archive that an independent reader accepts.
#include <gtest/gtest.h>

#include <filesystem>

#include "child_process.h"
#include "http.h"
#include "temp_dir.h"
#include "test_service.h"
#include "upload.h"

namespace {

// Sends a workbook of over 40 MiB by calling the upload code directly, without starting the
// program, and checks what the loopback service received. httpInit() has to succeed before the
// send. The received part is then saved and opened with Python's zipfile, so other code than the
// sender's judges the archive.
TEST(slimUpload, fortyMebibyteWorkbookIsSentAsItsCellParts) {
  std::string workbook = std::string(KONNEKTOR_BINARY_DIR) + "/tests/slim-workbooks/pictures_40mib.xlsx";
  ASSERT_TRUE(std::filesystem::exists(workbook)) << workbook;
  ASSERT_GT(std::filesystem::file_size(workbook), std::uintmax_t(40) << 20);
  ASSERT_FALSE(httpInit());
  auto service = testService::start();
  ASSERT_TRUE(service);

  uploadOutcome out = send("k", service->url(), workbook);
  ASSERT_FALSE(out.Err) << out.Err.Message;
  EXPECT_EQ(out.Status, 200);
  auto reqs = service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  ASSERT_EQ(reqs[0].Parts.size(), 1u);
  const std::string& sent = reqs[0].Parts[0].Data;
  EXPECT_EQ(reqs[0].Parts[0].Filename, "pictures_40mib.xlsx");
  // The bounds are 2097152 and 5242880 bytes: the workbook sent whole would break the upper one, a
  // nearly empty archive the lower.
  EXPECT_GT(sent.size(), std::size_t(2) << 20);
  EXPECT_LT(sent.size(), std::size_t(5) << 20);

  scopedTempDir dir;
  writeTestFile(dir / "sent.xlsx", sent);
  // testzip() reads every entry against its CRC and returns the first bad name or None. Sorting
  // makes the output independent of the entries' order.
  commandResult check = runCommand(
      {"/usr/bin/python3", "-c",
       "import sys, zipfile\n"
       "z = zipfile.ZipFile(sys.argv[1])\n"
       "bad = z.testzip()\n"
       "print('bad' if bad else 'ok', ' '.join(sorted(z.namelist())))\n",
       dir / "sent.xlsx"});
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  // An exact match, so a single picture left in the archive fails it.
  EXPECT_EQ(check.Output,
            "ok [Content_Types].xml _rels/.rels xl/_rels/workbook.xml.rels xl/styles.xml "
            "xl/workbook.xml xl/worksheets/sheet1.xml\n");
}

}  // namespace
