// Own words in the window: chosen for the session beside the mode, shown
// with their count, used by the run and cleared again.
#include "fs/paths.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

using test::kBom;
using test::read_bytes;
using test::WindowTest;

class WordsWindowTest : public WindowTest {
 protected:
  void choose_words(const std::optional<std::string>& file) {
    page->set_words_chooser([file](wxWindow*) { return file; });
    press(page->words_button);
  }
  std::string words_label() const { return page->words_button->GetLabel().utf8_string(); }
  test::TempDir dir;
  const test::ScopedCacheHome cache{dir.utf8() + "/cache"};
};

TEST_F(WordsWindowTest, ChosenWordsShowTheirCountReachTheRunAndCanBeCleared) {
  const auto words = dir.write("mine.csv",
                               "surface,like,reading\n"
                               "ゾルヴィカ,東京,ゾルヴィカ\n"
                               "超伝導磁石,磁石,チョウデンドウジシャク\n"
                               "ゾルヴィカ,猫\n");
  choose(std::vector<std::string>{dir.write("a.txt", "ゾルヴィカの超伝導磁石\n").string()});
  page->type->SetSelection(1);  // 标注1
  // The run without words, which clearing them must give again.
  tag_and_wait();
  const std::string without = read_bytes(dir / "a_TAG.txt");
  const std::string with = kBom + "ゾルヴィカ_名詞 の_助詞 超伝導磁石_名詞\r\n";
  ASSERT_NE(without, with);

  choose_words(sorvika::path_to_utf8(words));
  EXPECT_EQ(words_label(), "mine.csv: 2 words");
  EXPECT_TRUE(page->words_clear->IsShown());
  // The repeated surface is named; its first row is the one used.
  EXPECT_EQ(status(), "\"mine.csv\" row 4: \"ゾルヴィカ\" is also on row 2; row 2 is used.");

  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete. Own words used: 2.");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), with);

  // Cancelling the dialog keeps the choice; the clear button drops it.
  choose_words(std::nullopt);
  EXPECT_EQ(words_label(), "mine.csv: 2 words");
  press(page->words_clear);
  EXPECT_EQ(words_label(), "Own words...");
  EXPECT_FALSE(page->words_clear->IsShown());
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), without);
  EXPECT_TRUE(reported.empty());
}

TEST_F(WordsWindowTest, BadWordsFileIsRefusedWithEveryBadRowAndNothingIsTagged) {
  choose(std::vector<std::string>{dir.write("a.txt", "猫\n").string()});
  choose_words(sorvika::path_to_utf8(dir.write("bad.csv", ",東京\nab c,猫\n")));
  EXPECT_EQ(words_label(), "Own words...");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("row 1: the surface is empty."), std::string::npos);
  EXPECT_NE(reported[0].find("row 2: the surface \"ab c\""), std::string::npos);

  // A like word the dictionary splits is found when the run loads it: the
  // run stops before writing anything.
  reported.clear();
  choose_words(sorvika::path_to_utf8(dir.write("like.csv", "新語,超伝導磁石\n")));
  EXPECT_EQ(words_label(), "like.csv: 1 word");
  tag_and_wait();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("splits as 超 / 伝導 / 磁石"), std::string::npos) << reported[0];
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.txt"));
}

}  // namespace
