// Own words in the window: chosen for the session on the Options page,
// read away from the GUI thread, shown with their count, named on the
// working page, used by the run and cleared again.
#include "fs/paths.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

using test::kBom;
using test::read_bytes;
using test::WindowTest;

class WordsWindowTest : public WindowTest {
 protected:
  OptionsPage* options() const { return frame->options; }
  // Chooses `file` with the words button and waits until it is read.
  void choose_words(const std::optional<std::string>& file) {
    options()->set_words_chooser([file](wxWindow*) { return file; });
    press(options()->words_button);
    ASSERT_TRUE(pump_until([&] { return !options()->reading_words(); }, 10));
    pump(2);
  }
  std::string words_label() const {
    return options()->words_label->GetLabel().utf8_string();
  }
  std::string words_note() const {
    return options()->words_note->GetLabel().utf8_string();
  }
  test::TempDir dir;
  const test::ScopedCacheHome cache{dir.utf8() + "/cache"};
};

const char* const kNoWords = "None: every word is tagged as the dictionary has it.";

TEST_F(WordsWindowTest, ChosenWordsShowTheirCountReachTheRunAndCanBeCleared) {
  const auto words = dir.write("mine.csv",
                               "surface,like,reading\n"
                               "ゾルヴィカ,東京,ゾルヴィカ\n"
                               "超伝導磁石,磁石,チョウデンドウジシャク\n"
                               "ゾルヴィカ,猫\n");
  const auto input = dir.write("a.txt", "ゾルヴィカの超伝導磁石\n");
  choose(std::vector<std::string>{input.string()});
  page->type->SetSelection(1);  // 标注1
  // The run without words, which clearing them must give again.
  tag_and_wait();
  const std::string without = read_bytes(dir / "a_TAG.txt");
  const std::string with = kBom + "ゾルヴィカ_名詞 の_助詞 超伝導磁石_名詞\r\n";
  ASSERT_NE(without, with);

  EXPECT_EQ(words_label(), kNoWords);
  EXPECT_FALSE(options()->words_clear->IsEnabled());

  // The file is read on a worker: when the button's handler returns, the
  // page says it is being read, and the working page does not know it yet.
  options()->set_words_chooser(
      [&](wxWindow*) { return std::optional(sorvika::path_to_utf8(words)); });
  wxCommandEvent click(wxEVT_BUTTON, options()->words_button->GetId());
  click.SetEventObject(options()->words_button);
  options()->words_button->ProcessWindowEvent(click);
  EXPECT_EQ(words_label(), "Reading mine.csv...");
  EXPECT_FALSE(options()->words_button->IsEnabled());
  EXPECT_EQ(page->own_words(), "");
  ASSERT_TRUE(pump_until([&] { return !options()->reading_words(); }, 10));
  pump(2);

  EXPECT_EQ(words_label(), "mine.csv: 2 words");
  EXPECT_TRUE(options()->words_clear->IsEnabled());
  EXPECT_TRUE(options()->words_button->IsEnabled());
  // The repeated surface is named; its first row is the one used.
  EXPECT_EQ(words_note(), "\"mine.csv\" row 4: \"ゾルヴィカ\" is also on row 2; row 2 is used.");
  // The working page says what is in effect beyond its mode.
  EXPECT_EQ(status(), "Options in effect: own words from mine.csv (2 words).");

  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete. Own words used: 2.");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), with);
  // The same bytes as the command's with that words file.
  test::TempDir copy;
  copy.write("a.txt", read_bytes(input));
  ASSERT_EQ(test::run_command(test::shell_quote(SORVIKA_TAG_EXE) + " --words " +
                              test::shell_quote(sorvika::path_to_utf8(words)) +
                              " 标注1 " + test::shell_quote(copy.utf8() + "/a.txt") +
                              " > " + test::shell_quote(copy.utf8() + "/out") +
                              " 2>&1"),
            0);
  EXPECT_EQ(read_bytes(copy / "a_TAG.txt"), with);

  // Cancelling the dialog keeps the choice; the clear button drops it.
  choose_words(std::nullopt);
  EXPECT_EQ(words_label(), "mine.csv: 2 words");
  press(options()->words_clear);
  EXPECT_EQ(words_label(), kNoWords);
  EXPECT_FALSE(options()->words_clear->IsEnabled());
  EXPECT_EQ(status(), "");
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), without);
  EXPECT_TRUE(reported.empty());
}

TEST_F(WordsWindowTest, BadWordsFileIsRefusedWithEveryBadRowAndNothingIsTagged) {
  choose(std::vector<std::string>{dir.write("a.txt", "猫\n").string()});
  choose_words(sorvika::path_to_utf8(dir.write("bad.csv", ",東京\nab c,猫\n")));
  EXPECT_EQ(words_label(), kNoWords);
  EXPECT_EQ(page->own_words(), "");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("row 1: the surface is empty."), std::string::npos);
  EXPECT_NE(reported[0].find("row 2: the surface \"ab c\""), std::string::npos);
  EXPECT_EQ(words_note(), reported[0]);

  // A like word the dictionary splits is found when the run loads it: the
  // run stops before writing anything.
  reported.clear();
  choose_words(sorvika::path_to_utf8(dir.write("like.csv", "新語,超伝導磁石\n")));
  EXPECT_EQ(words_label(), "like.csv: 1 word");
  tag_and_wait();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("splits as 超 / 伝導 / 磁石"), std::string::npos) << reported[0];
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.txt"));

  // A refused file leaves the earlier choice in effect.
  reported.clear();
  choose_words(sorvika::path_to_utf8(dir.write("bad2.csv", ",東京\n")));
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_EQ(words_label(), "like.csv: 1 word");
  EXPECT_EQ(page->own_words(), sorvika::path_to_utf8(dir / "like.csv"));
}

}  // namespace
