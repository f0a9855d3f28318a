/*
 * Checks the path helpers on plain strings: splitting a path, ordering names, preparing a path for
 * the operating system and converting to and from UTF-8. Where a table is used, each row reaches
 * the test body through GetParam(), so a new case is just a new row. The build picks one set of
 * os_path checks, for Windows or for everything else.
 */
#include "fs/paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
  const char* path;
  const char* dir;
  const char* base;
};

class PathHelpersTest : public testing::TestWithParam<PathCase> {};

TEST_P(PathHelpersTest, SplitsAtTheLastRunOfSeparators) {
  EXPECT_EQ(sorvika::directory_part(GetParam().path), GetParam().dir);
  EXPECT_EQ(sorvika::base_name(GetParam().path), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(
    Separators, PathHelpersTest,
    testing::Values(PathCase{R"(C:\data\a.txt)", R"(C:\data)", "a.txt"},
                    PathCase{R"(C:\a.txt)", "C:", "a.txt"},
                    PathCase{"/home/x/a.txt", "/home/x", "a.txt"},
                    PathCase{R"(C:/data\sub/a.txt)", R"(C:/data\sub)", "a.txt"},
                    PathCase{R"(C:\data\/\a.txt)", R"(C:\data)", "a.txt"},
                    PathCase{"/home//x///a.txt", "/home//x", "a.txt"},
                    PathCase{"/a.txt", "", "a.txt"},
                    PathCase{"a.txt", "a.txt", "a.txt"},
                    PathCase{"/home/x/日本語.txt", "/home/x", "日本語.txt"}));

TEST(SortCodePoint, OrdersByCodePointNotLocaleOrNumber) {
  std::vector<std::string> names{"あ.txt", "a.txt", "B.txt", "10.txt", "9.txt"};
  sorvika::sort_code_point(names);
  EXPECT_EQ(names, (std::vector<std::string>{"10.txt", "9.txt", "B.txt",
                                             "a.txt", "あ.txt"}));
  // Above U+FFFF still sorts after the BMP, unlike UTF-16 order.
  std::vector<std::string> wide{"😀", "\uFF21"};
  // UTF-16 would put the emoji first, as its lead unit D83D is below FF21; by code point, 1F600 is
  // above FF21.
  sorvika::sort_code_point(wide);
  EXPECT_EQ(wide, (std::vector<std::string>{"\uFF21", "😀"}));
}

struct OsPathCase {
  const char* what;
  std::wstring given;
  std::wstring expected;
};

#ifdef _WIN32
class OsPathTest : public testing::TestWithParam<OsPathCase> {};

TEST_P(OsPathTest, GivesTheLongFormOnlyWhereItIsNeeded) {
  EXPECT_EQ(sorvika::os_path(GetParam().given).native(), GetParam().expected);
}

// Longer than the classic Windows limit of 260 characters.
const std::wstring kLong(300, L'x');
INSTANTIATE_TEST_SUITE_P(
    Table, OsPathTest,
    testing::Values(
        OsPathCase{"short path as it is", L"C:\\data\\a.txt", L"C:\\data\\a.txt"},
        OsPathCase{"long path gets the long form", L"C:\\" + kLong + L"/a.txt",
                   L"\\\\?\\C:\\" + kLong + L"\\a.txt"},
        OsPathCase{"dots resolved", L"C:\\" + kLong + L"\\b\\..\\a.txt",
                   L"\\\\?\\C:\\" + kLong + L"\\a.txt"},
        OsPathCase{"network share", L"\\\\srv\\share\\" + kLong,
                   L"\\\\?\\UNC\\srv\\share\\" + kLong},
        OsPathCase{"already long form", L"\\\\?\\C:\\" + kLong,
                   L"\\\\?\\C:\\" + kLong},
        OsPathCase{"relative path left alone", kLong, kLong}),
    test::CaseName());
#else
TEST(OsPath, IsThePathItselfOffWindows) {
  const std::string long_path = "/" + std::string(300, 'x') + "/../a.txt";
  // Path equality doesn't resolve dots, so the /../ must come back untouched.
  EXPECT_EQ(sorvika::os_path(long_path), std::filesystem::path(long_path));
}
#endif

TEST(Utf8Path, RoundTripsJapaneseNames) {
  const std::string name = "/tmp/資料 フォルダ/猫.txt";
  const auto p = sorvika::path_from_utf8(name);
  EXPECT_EQ(sorvika::path_to_utf8(p), name);
  EXPECT_EQ(sorvika::path_to_utf8(p.filename()), "猫.txt");
}

}  // namespace
