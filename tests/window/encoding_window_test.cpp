// Files that are not UTF-8 in the window: shown decoded with their
// encoding named, and tagged only when the user agrees at OK.
#include <optional>

#include "encoding_prompt.h"
#include "fs/paths.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

using test::kBom;
using test::read_bytes;
using test::WindowTest;

// 猫が好き in Shift_JIS and in UTF-16LE with its mark.
const std::string kShiftJis = "\x94\x4C\x82\xAA\x8D\x44\x82\xAB";
const std::string kUtf16Le("\xFF\xFE\x2B\x73\x4C\x30\x7D\x59\x4D\x30", 10);
const std::string kTagged =
    kBom + "猫_名詞_普通名詞 が_助詞_格助詞 好き_形状詞_一般\r\n";

bool same_files(const std::vector<FileEncoding>& a,
                const std::vector<FileEncoding>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].encoding != b[i].encoding) return false;
  }
  return true;
}

TEST_F(WindowTest, PreviewShowsAShiftJisFileDecodedAndSaysSo) {
  test::TempDir dir;
  const auto sjis = dir.write("a.txt", " " + kShiftJis + "\r\n\x94\x4C").string();
  const auto utf8 = dir.write("b.txt", "犬").string();
  choose(std::vector<std::string>{sjis, utf8});
  EXPECT_EQ(preview(), "猫が好き\r\n猫\r\n");
  EXPECT_EQ(status(), "Shown as Shift_JIS.");

  click_row(page->source, 1);
  EXPECT_EQ(preview(), "犬\r\n");
  EXPECT_EQ(status(), "");  // no longer about the file shown

  click_row(page->source, 0);
  EXPECT_EQ(status(), "Shown as Shift_JIS.");
}

TEST_F(WindowTest, OkAsksOnceAboutFilesNotInUtf8AndCancelWritesNothing) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("s.txt", kShiftJis).string(),
                                  dir.write("u.txt", "猫").string(),
                                  dir.write("w.txt", kUtf16Le).string()});
  page->type->SetSelection(2);  // 标注2
  read_as_shown = false;
  tag_and_wait();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(same_files(asked[0], {{"s.txt", "Shift_JIS"}, {"w.txt", "UTF-16LE"}}));
  EXPECT_EQ(status(), "Nothing was tagged.");
  EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"s.txt", "u.txt", "w.txt"}));
  EXPECT_TRUE(reported.empty());

  read_as_shown = true;
  tag_and_wait();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(read_bytes(dir / "s_TAG.txt"), kTagged);
  EXPECT_EQ(read_bytes(dir / "w_TAG.txt"), kTagged);
  EXPECT_EQ(read_bytes(dir / "u_TAG.txt"), kBom + "猫_名詞_普通名詞\r\n");
  EXPECT_EQ(names(page->target),
            (std::vector<std::string>{"s_TAG.txt", "u_TAG.txt", "w_TAG.txt"}));
  // An output previewed after the run leaves the run's status alone.
  click_row(page->target, 0);
  EXPECT_EQ(preview(), "猫_名詞_普通名詞 が_助詞_格助詞 好き_形状詞_一般\r\n");
  EXPECT_EQ(status(), "Tagging complete.");
}

TEST_F(WindowTest, OkAsksNothingWhenEveryFileIsUtf8OrUnnamed) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫").string(),
                                  dir.write("b.txt", "caf\xE9 cr\xE8me").string()});
  tag_and_wait();
  EXPECT_TRUE(asked.empty());
  // The Latin-1 file is refused as before, with no advice to read it.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("b.txt\" is not valid UTF-8: invalid bytes at line "
                             "1, byte offset 3."),
            std::string::npos)
      << reported[0];
  EXPECT_EQ(reported[0].find("looks like"), std::string::npos) << reported[0];
  EXPECT_EQ(reported[0].find("--encoding"), std::string::npos) << reported[0];
}

TEST(EncodingQuestion, NamesUpToTenFilesAndCountsTheRest) {
  std::vector<FileEncoding> files;
  for (int i = 1; i <= 12; ++i) {
    std::string name = "f";  // built in steps: gcc 12 warns of + here
    name += std::to_string(i);
    name += ".txt";
    files.push_back({name, i == 12 ? "EUC-JP" : "Shift_JIS"});
  }
  const std::string twelve = encoding_question(files);
  EXPECT_NE(twelve.find("12 files are not UTF-8"), std::string::npos) << twelve;
  EXPECT_NE(twelve.find("f10.txt    Shift_JIS\n… and 2 more files.\n"),
            std::string::npos)
      << twelve;
  EXPECT_EQ(twelve.find("f11.txt"), std::string::npos) << twelve;

  const std::string one = encoding_question({{"猫.txt", "UTF-16LE"}});
  EXPECT_EQ(one,
            "This file is not UTF-8. It looks like the encoding shown:\n\n"
            "猫.txt    UTF-16LE\n\nRead it as shown, or cancel and tag nothing?");
}

}  // namespace
