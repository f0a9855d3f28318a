// sorvika-tag as a user runs it: exit status, messages and outputs.
#include <gtest/gtest.h>

#include "paths.h"
#include "test_support.h"

namespace {

struct Result {
  int status;
  std::string err;
  std::string out;
};

std::string quote(const std::string& s) { return test::shell_quote(s); }

#ifdef _WIN32
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

// What the program printed, with Windows' text-mode CR LF read back as LF.
std::string printed(const std::filesystem::path& file) {
  std::string text = test::read_bytes(file);
#ifdef _WIN32
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  text = lf;
#endif
  return text;
}

Result sorvika_tag(const test::TempDir& dir, const std::string& args) {
  const auto err = dir / ".stderr";
  const auto out = dir / ".stdout";
  const std::string command = quote(SORVIKA_TAG_EXE) + " " + args + " >" +
                              quote(sorvika::path_to_utf8(out)) + " 2>" +
                              quote(sorvika::path_to_utf8(err));
  const int status = test::run_command(command);
  Result r{status, printed(err), printed(out)};
  std::filesystem::remove(err);
  std::filesystem::remove(out);
  return r;
}

TEST(SorvikaTag, TagsFilesInCodePointOrderAndSaysSo) {
  test::TempDir dir;
  dir.write("b.txt", "猫");
  dir.write("a.txt", "猫が好き");
  const auto r = sorvika_tag(dir, "tag2 " + quote(dir.utf8() + "/b.txt") + " " +
                                      quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  // Given with "/", shown with the platform's own separator.
  EXPECT_EQ(r.err, "Tagging " + dir.utf8() + kSeparator + "a.txt......\nTagging " +
                       dir.utf8() + kSeparator + "b.txt......\nTagging complete.\n");
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"),
            test::kBom + "猫_名詞_普通名詞 が_助詞_格助詞 好き_形状詞_一般\r\n");
  EXPECT_EQ(test::read_bytes(dir / "b_TAG.txt"),
            test::kBom + "猫_名詞_普通名詞\r\n");
}

TEST(SorvikaTag, AcceptsTheLabelsAsModes) {
  test::TempDir dir;
  dir.write("a.txt", "猫が好き");
  const auto r = sorvika_tag(dir, "分词 " + quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"),
            test::kBom + "猫 が 好き \r\n\r\n");
}

TEST(SorvikaTag, StopsWithStatusOneAtAFailingFile) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  dir.write("b.txt", "猫\n\xFF");
  const auto r = sorvika_tag(dir, "--jobs 1 seg " + quote(dir.utf8() + "/a.txt") +
                                      " " + quote(dir.utf8() + "/b.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sorvika-tag: \"" + dir.utf8() + kSeparator +
                       "b.txt\" is not valid UTF-8: invalid bytes at line 2, "
                       "byte offset 4."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Tagging complete."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "a_TAG.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b_TAG.txt"));
}

TEST(SorvikaTag, UsageErrorsExitWithTwo) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  const std::string file = quote(dir.utf8() + "/a.txt");
  for (const std::string& args :
       std::vector<std::string>{"tag10 " + file, "TAG1 " + file, "seg", "",
        "--jobs 0 seg " + file, "--jobs x seg " + file, "--frobnicate seg " + file,
        "--dicdir"}) {
    const auto r = sorvika_tag(dir, args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("Usage: sorvika-tag"), std::string::npos) << args;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.txt"));
}

TEST(SorvikaTag, HelpVersionAndDicdir) {
  test::TempDir dir;
  auto r = sorvika_tag(dir, "--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: sorvika-tag"), std::string::npos);
  r = sorvika_tag(dir, "--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "sorvika-tag 1.0\n");

  dir.write("a.txt", "AB");
  r = sorvika_tag(dir, std::string("--dicdir ") + quote(SORVIKA_TINYDIC) +
                           " tag2 " + quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"), test::kBom + "A_f1_f2 B_g1\r\n");

  r = sorvika_tag(dir, "--dicdir " + quote(dir.utf8()) + " seg " +
                           quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds no MeCab dictionary"), std::string::npos) << r.err;
}

}  // namespace
