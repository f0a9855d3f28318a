// Replacing an existing output on Windows: the earlier file's attributes
// stay, and a file in use is refused with the old content kept.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fs/atomic_file.h"
#include "errors.h"
#include "fs/paths.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// An exception from any of these calls goes to the caller, and the local AtomicFile is destroyed
// before the caller's catch body runs.
void write_output(const fs::path& target, const std::string& bytes) {
  sorvika::AtomicFile out(target);
  out.write(bytes);
  out.commit();
}

// Masks out the archive bit, which the test sets itself. With the hidden case, 0x2 | 0x20 is 0x22
// on disk, and 0x22 & 0x6 gives 0x2 again.
constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

class KeptAttributesTest : public testing::TestWithParam<DWORD> {};

TEST_P(KeptAttributesTest, ARewrittenOutputKeepsThem) {
  test::TempDir dir;
  const fs::path out = dir.write("a_TAG.txt", "OLD");
  ASSERT_TRUE(SetFileAttributesW(out.c_str(), GetParam() | FILE_ATTRIBUTE_ARCHIVE));
  write_output(out, "NEW");
  const DWORD now = GetFileAttributesW(out.c_str());
  // The invalid value has all bits set, so without this stop a missing file would pass as hidden
  // and system.
  ASSERT_NE(now, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(now & kKept, GetParam());
  // Must come after the attributes are read into now, since it wipes the bits under test.
  SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(test::read_bytes(out), "NEW");
  EXPECT_EQ(test::files_in(dir), std::vector<std::string>{"a_TAG.txt"});
}

// The zero case checks that replacing adds neither bit.
INSTANTIATE_TEST_SUITE_P(Attributes, KeptAttributesTest,
                         testing::Values(DWORD{0}, DWORD{FILE_ATTRIBUTE_HIDDEN},
                                         DWORD{FILE_ATTRIBUTE_SYSTEM},
                                         DWORD{FILE_ATTRIBUTE_HIDDEN |
                                               FILE_ATTRIBUTE_SYSTEM}));

// Held as a spreadsheet program holds it: no sharing at all.
TEST(ReplaceOutput, AFileInUseIsRefusedAndKept) {
  test::TempDir dir;
  const fs::path out = dir.write("a_TAG.txt", "OLD");
  const HANDLE held = CreateFileW(out.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  try {
    write_output(out, "NEW");
    // Not FAIL(), which would return at once and skip CloseHandle, leaving the file locked.
    ADD_FAILURE() << "no error";
  } catch (const sorvika::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another program"),
              std::string::npos)
        << e.what();
  }
  // Share mode 0 blocks every other open, so the handle must go before the content can be read
  // back.
  CloseHandle(held);
  EXPECT_EQ(test::read_bytes(out), "OLD");
  EXPECT_EQ(test::files_in(dir), std::vector<std::string>{"a_TAG.txt"});
}

}  // namespace
