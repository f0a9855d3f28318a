// Files that are not UTF-8 in the window: shown decoded with their
// encoding named, and tagged only in the encodings the user agrees to or
// chooses at OK.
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
  EXPECT_TRUE(same_files(asked[0], {{"s.txt", sorvika::Encoding::cp932},
                                    {"w.txt", sorvika::Encoding::utf16le}}));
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

TEST_F(WindowTest, OkAsksNothingWhenEveryFileIsUtf8) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫").string(),
                                  dir.write("b.txt", "犬").string()});
  tag_and_wait();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(status(), "Tagging complete.");
}

// A file whose encoding cannot be told is asked about too, and whatever
// encoding the user gives a file is the one the run reads it in.
TEST_F(WindowTest, TheEncodingChosenForAFileIsWhatTheRunReads) {
  test::TempDir dir;
  // Latin-1, which no Japanese encoding reads; and 猫が好き in EUC-JP,
  // whose bytes are half-width katakana in Shift_JIS.
  const std::string latin1 = "caf\xE9 cr\xE8me";
  const std::string euc = "\xC7\xAD\xA4\xAC\xB9\xA5\xA4\xAD";
  choose(std::vector<std::string>{dir.write("a.txt", euc).string(),
                                  dir.write("b.txt", latin1).string()});
  page->type->SetSelection(2);  // 标注2

  // Not told, and nothing chosen for it: nothing is tagged.
  read_as_shown = true;
  tag_and_wait();
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_EQ(asked[0].size(), 2u);
  EXPECT_EQ(asked[0][0].name, "a.txt");
  EXPECT_EQ(asked[0][1].name, "b.txt");
  EXPECT_EQ(asked[0][1].encoding, std::nullopt);
  EXPECT_EQ(status(), "Nothing was tagged.");
  EXPECT_EQ(test::files_in(dir), (std::vector<std::string>{"a.txt", "b.txt"}));

  // Shift_JIS chosen for the Latin-1 file: the run reads it so, and says
  // where it fails.
  untold_as = sorvika::Encoding::cp932;
  tag_and_wait();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("b.txt\" is not valid Shift_JIS: invalid bytes at "
                             "line 1, byte offset 3."),
            std::string::npos)
      << reported[0];

  // Each encoding given to the EUC-JP file gives the command's output for
  // that encoding.
  // (Chosen again each time: an answer holds until then.)
  for (const auto& [encoding, name] :
       {std::pair{sorvika::Encoding::euc_jp, "euc-jp"},
        std::pair{sorvika::Encoding::cp932, "cp932"}}) {
    SCOPED_TRACE(name);
    choose(std::vector<std::string>{(dir / "a.txt").string()});
    page->set_encoding_asker([&, encoding = encoding](
                                 wxWindow*, const std::vector<FileEncoding>& files) {
      return EncodingAnswer(std::vector<sorvika::Encoding>(files.size(), encoding));
    });
    tag_and_wait();
    EXPECT_EQ(status(), "Tagging complete.");
    test::TempDir copy;
    copy.write("a.txt", euc);
    ASSERT_EQ(test::run_command(test::shell_quote(SORVIKA_TAG_EXE) + " --encoding " +
                                name + " 标注2 " +
                                test::shell_quote(copy.utf8() + "/a.txt") + " > " +
                                test::shell_quote(copy.utf8() + "/out") + " 2>&1"),
              0);
    EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), read_bytes(copy / "a_TAG.txt"));
  }
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt").find("猫"), std::string::npos);
}

// The dialog: each file with the encoding it looks to be in, changeable;
// one not told waits for a choice before the files can be tagged.
TEST_F(WindowTest, TheEncodingDialogOffersAChoicePerFile) {
  EncodingDialog dialog(frame, {{"a.txt", sorvika::Encoding::utf16le},
                                {"b.txt", std::nullopt}});
  auto pick = [&](std::size_t row, const char* label) {
    wxChoice* choice = dialog.choices.at(row);
    const int at = choice->FindString(label);
    ASSERT_NE(at, wxNOT_FOUND) << label;
    choice->SetSelection(at);
    send_pick(choice, wxEVT_CHOICE, at);
  };
  ASSERT_EQ(dialog.choices.size(), 2u);
  EXPECT_EQ(dialog.choices[0]->GetStringSelection(), "UTF-16LE");
  EXPECT_EQ(dialog.choices[1]->GetStringSelection(), "Choose...");
  EXPECT_FALSE(dialog.ok->IsEnabled());
  EXPECT_EQ(dialog.chosen(), std::nullopt);

  pick(1, "EUC-JP");
  EXPECT_TRUE(dialog.ok->IsEnabled());
  EXPECT_EQ(dialog.chosen(), (std::vector<sorvika::Encoding>{
                                 sorvika::Encoding::utf16le, sorvika::Encoding::euc_jp}));
  pick(0, "Shift_JIS");
  EXPECT_EQ(dialog.chosen(), (std::vector<sorvika::Encoding>{
                                 sorvika::Encoding::cp932, sorvika::Encoding::euc_jp}));
}

TEST(EncodingQuestion, SaysWhetherTheEncodingsAreToldOrToBeChosen) {
  using E = sorvika::Encoding;
  const struct {
    std::vector<FileEncoding> files;
    std::string text;
  } cases[] = {
      {{{"猫.txt", E::utf16le}},
       "This file is not UTF-8. It looks like the encoding shown.\n\n"
       "Tag it as shown, or cancel and tag nothing?"},
      {{{"a.txt", std::nullopt}},
       "This file is not UTF-8. Its encoding cannot be told: choose the one it "
       "is in.\n\nTag it as shown, or cancel and tag nothing?"},
      {{{"a.txt", E::cp932}, {"b.txt", E::euc_jp}},
       "2 files are not UTF-8. They look like the encodings shown.\n\n"
       "Tag them as shown, or cancel and tag nothing?"},
      {{{"a.txt", E::cp932}, {"b.txt", std::nullopt}, {"c.txt", std::nullopt}},
       "3 files are not UTF-8. The encoding of 2 of them cannot be told: "
       "choose them.\n\nTag them as shown, or cancel and tag nothing?"},
      {{{"a.txt", std::nullopt}, {"b.txt", std::nullopt}},
       "2 files are not UTF-8. Their encodings cannot be told: choose the ones "
       "they are in.\n\nTag them as shown, or cancel and tag nothing?"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoding_question(c.files), c.text);
}

}  // namespace

namespace {

// Return in the question takes the answer as shown, from a file's list too
// (where GTK would open the list).
TEST_F(WindowTest, ReturnInTheEncodingQuestionTakesTheAnswerAsShown) {
  EncodingDialog dialog(frame, {{"s.txt", sorvika::Encoding::cp932}});
  // Should Return do nothing, the dialog ends as cancelled after a while,
  // failing the test instead of holding it.
  wxTimer guard;
  guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(wxID_CANCEL); });
  guard.StartOnce(30000);
  // Once the list has the keyboard, Return is pressed.
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (wxWindow::FindFocus() != dialog.choices[0]) {
      dialog.choices[0]->SetFocus();
      return;
    }
    look.Stop();
    wxUIActionSimulator().Char(WXK_RETURN);
  });
  look.Start(50);
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
  guard.Stop();
  EXPECT_EQ(dialog.chosen(), EncodingAnswer(std::vector<sorvika::Encoding>{sorvika::Encoding::cp932}));
}

}  // namespace
