// sorvika-tag as a user runs it: exit status, messages and outputs.
#include <gtest/gtest.h>

#include <functional>

#include "paths.h"
#include "test_support.h"

namespace {

struct Result {
  int status;
  std::string err;
  std::string out;
};

std::string quote(const std::string& s) { return test::shell_quote(s); }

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
  EXPECT_EQ(r.err, "Tagging " + dir.utf8() + "/a.txt......\nTagging " +
                       dir.utf8() + "/b.txt......\nTagging complete.\n");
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
  EXPECT_NE(r.err.find("sorvika-tag: \"" + dir.utf8() +
                       "/b.txt\" is not valid UTF-8: invalid bytes at line 2, "
                       "byte offset 4."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Tagging complete."), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "a_TAG.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b_TAG.txt"));
}

// Runs refused before anything is written, each with the message that
// names what is wrong.
struct RefusedCase {
  const char* what;
  std::function<bool(const test::TempDir&)> make;  // false: cannot here
  std::string args;       // "%" stands for the folder
  std::string message;    // likewise
};

class RefusedRunTest : public testing::TestWithParam<RefusedCase> {};

std::string in_folder(std::string text, const test::TempDir& dir) {
  for (auto at = text.find('%'); at != std::string::npos;
       at = text.find('%', at + dir.utf8().size())) {
    text.replace(at, 1, dir.utf8());
  }
  return text;
}

TEST_P(RefusedRunTest, SaysWhyAndWritesNothing) {
  test::TempDir dir;
  dir.write("a.txt", "猫");
  if (!GetParam().make(dir)) GTEST_SKIP() << "cannot be made here";
  const auto before = test::files_in(dir);
  const auto r = sorvika_tag(dir, in_folder(GetParam().args, dir));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sorvika-tag: " + in_folder(GetParam().message, dir) +
                       "\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(test::files_in(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRunTest,
    testing::Values(
        RefusedCase{"one file twice", [](const test::TempDir&) { return true; },
                    "seg %/a.txt %/./a.txt",
                    "\"%/./a.txt\" and \"%/a.txt\" are the same file, given "
                    "twice, so nothing was tagged. Give it once."},
        RefusedCase{"output links to a device",
                    [](const test::TempDir& dir) {
                      std::filesystem::create_directory(dir / "dev");
                      if (!test::make_special(dir / "dev/null",
                                              test::Special::device)) {
                        return false;
                      }
                      std::filesystem::create_symlink(dir / "dev/null",
                                                      dir / "a_TAG.txt");
                      return true;
                    },
                    "seg %/a.txt",
                    "Cannot write \"%/a_TAG.txt\": it is a link to a device, "
                    "not a regular file, so it was left as it is. Remove it or "
                    "choose another name, then try again."},
        RefusedCase{"output a FIFO",
                    [](const test::TempDir& dir) {
                      return test::make_special(dir / "a_TAG.txt",
                                                test::Special::fifo);
                    },
                    "seg %/a.txt",
                    "Cannot write \"%/a_TAG.txt\": it is a FIFO, not a regular "
                    "file, so it was left as it is. Remove it or choose another "
                    "name, then try again."},
        RefusedCase{"input a FIFO",
                    [](const test::TempDir& dir) {
                      return test::make_special(dir / "x.txt",
                                                test::Special::fifo);
                    },
                    "seg %/x.txt",
                    "Cannot read \"%/x.txt\": it is a FIFO, not a regular "
                    "file."}),
    test::CaseName());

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

// Own words on the tiny dictionary: each is one token with the fields of
// its like word and its own orth, lemma and reading, in every mode.
TEST(SorvikaTag, OwnWordsAreOneTokenInEveryMode) {
  test::TempDir dir;
  const test::ScopedCacheHome cache(dir.utf8() + "/cache");
  dir.write("a.txt", "AQQB GRR\n");
  const auto words = dir.write("w.csv", "QQ,A,キュー\nRR,D,,アール\nQQ,B\n");
  struct Case {
    const char* mode;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"seg", "A QQ B G RR \r\n\r\n"},
      {"tag1", "A_f1 QQ_f1 B_g1 G_a RR_\r\n"},
      {"tag9",
       "A_f1_f2_f3 QQ_f1_f2_f3_*_*_*_キュー_QQ_QQ B_g1 G_a_b\"_c "
       "RR___x_*_*_*_*_アール_RR\r\n"},
  };
  for (const auto& c : cases) {
    const auto r = sorvika_tag(dir, std::string("--dicdir ") + quote(SORVIKA_TINYDIC) +
                                        " --words " + quote(sorvika::path_to_utf8(words)) +
                                        " " + c.mode + " " + quote(dir.utf8() + "/a.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_bytes(dir / "a_TAG.txt"), test::kBom + c.bytes) << c.mode;
    // The kept duplicate is named, and the run says its words were used.
    EXPECT_EQ(r.err, "sorvika-tag: \"w.csv\" row 3: \"QQ\" is also on row 1; row 1 is "
                     "used.\nTagging " + dir.utf8() + "/a.txt......\nsorvika-tag: Own "
                     "words used: 2.\nTagging complete.\n")
        << c.mode;
  }
}

TEST(SorvikaTag, BadWordsFileIsAUsageErrorAndWritesNothing) {
  test::TempDir dir;
  const test::ScopedCacheHome cache(dir.utf8() + "/cache");
  dir.write("a.txt", "AB");
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"bad.csv", ",A\nX Y,A\nZ,AB\n",
       "sorvika-tag: The words file \"bad.csv\" has 2 problems, so nothing was "
       "tagged:\n  row 1: the surface is empty.\n  row 2: the surface \"X Y\" holds "
       "white space or a control character, which MeCab cannot hold in a word.\n"},
      {"like.csv", "Z,AB\n",
       "sorvika-tag: The words file \"like.csv\" has a problem, so nothing was "
       "tagged:\n  row 1: the like word \"AB\" is not one word of the dictionary: it "
       "splits as A / B. Give one word of the same kind.\n"},
  };
  for (const auto& c : cases) {
    const auto words = dir.write(c.name, c.bytes);
    const auto r = sorvika_tag(dir, std::string("--dicdir ") + quote(SORVIKA_TINYDIC) +
                                        " --words " + quote(sorvika::path_to_utf8(words)) +
                                        " seg " + quote(dir.utf8() + "/a.txt"));
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.err, c.message);
  }
  const auto r = sorvika_tag(dir, "--words " + quote(dir.utf8() + "/missing.csv") +
                                      " seg " + quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Cannot read the words file"), std::string::npos) << r.err;
  const auto folder = sorvika_tag(dir, "--words " + quote(dir.utf8()) + " seg " +
                                           quote(dir.utf8() + "/a.txt"));
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("is a folder, not a words file."), std::string::npos)
      << folder.err;
  EXPECT_EQ(test::files_in(dir),
            (std::vector<std::string>{"a.txt", "bad.csv", "like.csv"}));
}

}  // namespace
