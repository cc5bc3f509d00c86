// Reading whole files within limits, over a sparse file larger than a
// 32-bit program can address.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "konsol.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "konsol_windows.h"
#else
#include <unistd.h>
#endif

namespace {

// 3221225477 still fits an unsigned 32-bit count, so the size itself is not cut when narrowed to
// 32 bits.
constexpr std::uint64_t big = (3ull << 30) + 5;  // 3 GiB and 5 bytes

// Extends the file to size without writing the bytes between (a hole).
bool makeSparse(const std::string& path, std::uint64_t size) {
  writeTestFile(path, "PK");
#ifdef _WIN32
  HANDLE h = CreateFileW(konsol::widen(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  // SetEndOfFile puts the end where the file pointer stands, so the move must come first and
  // succeed.
  bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
#else
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}

TEST(readFile, takesAtMostTheLimitAndAppends) {
  scopedTempDir dir;
  std::string small = dir / "small.csv", huge = dir / "huge.xlsx";
  writeTestFile(small, "a;b\r\n1;2\r\n");
  ASSERT_TRUE(makeSparse(huge, big));
  struct testCase {
    const std::string* Path;
    // Counts bytes taken from the file, not the length of the string: limit 3 leaves 4 bytes, the
    // "x" already there and "a;b".
    std::uint64_t Limit;
    std::string Want;
  };
  // The last case takes 10485761 bytes, "PK" and 10485759 zeros from the hole; substr(1) drops one
  // zero to make room for the second letter.
  const testCase cases[] = {
      {&small, UINT64_MAX, "x" "a;b\r\n1;2\r\n"},
      {&small, 3, "x" "a;b"},
      {&small, 0, "x"},
      {&huge, 4, std::string("xPK\0\0", 5)},
      {&huge, (10 << 20) + 1, "xPK" + std::string(10 << 20, '\0').substr(1)},
  };
  for (const testCase& c : cases) {
    std::string out = "x";
    error err = konsol::readFileInto(*c.Path, out, c.Limit);
    ASSERT_FALSE(err) << *c.Path << " " << c.Limit << ": " << err.Message;
    EXPECT_EQ(out.size(), c.Want.size()) << *c.Path << " " << c.Limit;
    // Compared as a bool so that a mismatch does not print 10 MiB of zeros.
    EXPECT_TRUE(out == c.Want) << *c.Path << " " << c.Limit;
  }
}

TEST(readFile, aFileBeyondTheAddressSpaceIsAnErrorNotACrash) {
  if (sizeof(std::size_t) > 4)
    GTEST_SKIP() << "a 64-bit program could hold the 3 GiB; the 32-bit build runs this";
  scopedTempDir dir;
  std::string huge = dir / "huge.xlsx";
  ASSERT_TRUE(makeSparse(huge, big));
  auto [bytes, err] = konsol::readFile(huge);
  ASSERT_TRUE(err);
  // The exact message shows that the size was refused, and not that the file failed to open.
  EXPECT_EQ(err.Message, "file too large to hold in memory");
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
