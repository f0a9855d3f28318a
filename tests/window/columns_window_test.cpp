// The layout part of the Options page: a layout and columns chosen there
// reach the run in place of the mode, the working page shows that they do,
// and the sample shows the bytes the run writes.
#include <wx/notebook.h>

#include "columns_page.h"
#include "options_page.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

using test::kBom;
using test::read_bytes;
using test::WindowTest;

class ColumnsWindowTest : public WindowTest {
 protected:
  ColumnsPage* columns() const { return frame->columns; }

  // Waits for the sample of the latest choice.
  void wait_for_sample() {
    ASSERT_TRUE(pump_until([&] { return !columns()->sample_pending(); }, 30));
  }

  void pick_preset(const std::string& label) {
    const auto& presets = columns()->preset_list();
    for (std::size_t i = 0; i < presets.size(); ++i) {
      if (presets[i].label == label) {
        columns()->presets->SetSelection(static_cast<int>(i + 1));
        send_pick(columns()->presets, wxEVT_CHOICE, static_cast<int>(i + 1));
        return;
      }
    }
    FAIL() << "no preset " << label;
  }

  void pick_layout(int selection) {
    columns()->layout_choice->SetSelection(selection);
    send_pick(columns()->layout_choice, wxEVT_RADIOBOX, selection);
  }

  // Ticks or unticks the row that shows `name`, as a click on its box does.
  void tick(const std::string& name, bool on) {
    wxCheckListBox* list = columns()->columns;
    for (unsigned i = 0; i < list->GetCount(); ++i) {
      const std::string shown = list->GetString(i).utf8_string();
      if (shown == name || shown.starts_with(name + "  ")) {
        list->Check(i, on);
        send_pick(list, wxEVT_CHECKLISTBOX, static_cast<int>(i));
        return;
      }
    }
    FAIL() << "no column " << name;
  }

  void use_layout(bool on) {
    columns()->use_layout->SetValue(on);
    send_pick(columns()->use_layout, wxEVT_CHECKBOX, on ? 1 : 0);
  }

  std::string sample_shown() const {
    return columns()->sample->GetValue().utf8_string();
  }
};

TEST_F(ColumnsWindowTest, ATableChosenOnThePageIsWhatTheRunWrites) {
  test::TempDir dir;
  choose(std::vector<std::string>{
      dir.write("a.txt", "猫が好き\n\n犬、\"猫\"").string()});
  page->type->SetSelection(1);  // 标注1, not written while the layout is
  frame->notebook->SetSelection(1);
  EXPECT_FALSE(columns()->use_layout->GetValue());
  pick_preset("A table of the usual fields");
  wait_for_sample();
  // Choosing a layout puts it in effect: the working page's chooser keeps
  // the mode but is disabled, and the status line names the layout.
  EXPECT_TRUE(columns()->use_layout->GetValue());
  EXPECT_TRUE(page->layout_in_effect());
  EXPECT_FALSE(page->type->IsEnabled());
  EXPECT_EQ(page->type->GetCount(), 10u);
  EXPECT_EQ(status(), "Options in effect: a table of "
                      "line,surface,lemma,pos,cType,cForm,lForm,pron,goshu.");
  EXPECT_EQ(columns()->column_list->GetValue().utf8_string(),
            "line,surface,lemma,pos,cType,cForm,lForm,pron,goshu");
  // Every row in UniDic's own values; a quote alone is an unknown word.
  const std::string table =
      kBom +
      "line,surface,lemma,pos,cType,cForm,lForm,pron,goshu\r\n"
      "1,猫,猫,名詞-普通名詞-一般,*,*,ネコ,ネコ,和\r\n"
      "1,が,が,助詞-格助詞,*,*,ガ,ガ,和\r\n"
      "1,好き,好き,形状詞-一般,*,*,スキ,スキ,和\r\n"
      "3,犬,犬,名詞-普通名詞-一般,*,*,イヌ,イヌ,和\r\n"
      "3,、,、,補助記号-読点,*,*,*,*,記号\r\n"
      "3,\"\"\"\",*,名詞-普通名詞-サ変可能,*,*,*,*,*\r\n"
      "3,猫,猫,名詞-普通名詞-一般,*,*,ネコ,ネコ,和\r\n"
      "3,\"\"\"\",*,名詞-普通名詞-サ変可能,*,*,*,*,*\r\n";
  EXPECT_EQ(columns()->sample_bytes(), table);
  EXPECT_NE(columns()->sample_caption->GetLabel().utf8_string().find("a_TAG.csv"),
            std::string::npos);

  frame->notebook->SetSelection(0);
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete. Written as a table of "
                      "line,surface,lemma,pos,cType,cForm,lForm,pron,goshu.");
  EXPECT_FALSE(page->type->IsEnabled());  // still, after the run
  EXPECT_EQ(read_bytes(dir / "a_TAG.csv"), table);
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.txt"));
  EXPECT_EQ(names(page->target), (std::vector<std::string>{"a_TAG.csv"}));
  click_row(page->target, 0);
  EXPECT_TRUE(preview().starts_with(
      "line,surface,lemma,pos,cType,cForm,lForm,pron,goshu\r\n"))
      << preview();
  EXPECT_NE(preview().find("\"\"\"\""), std::string::npos) << preview();

  // The layout no longer in effect: the chooser is back, the status line
  // names nothing, and the run writes the mode again.
  use_layout(false);
  EXPECT_TRUE(page->type->IsEnabled());
  EXPECT_EQ(status(), "");
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"),
            kBom + "猫_名詞 が_助詞 好き_形状詞  犬_名詞 、_補助記号 \"_名詞 "
                   "猫_名詞 \"_名詞\r\n");
}

TEST_F(ColumnsWindowTest, AWorkbookChosenOnThePageIsWhatTheRunWrites) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫が00").string()});
  frame->notebook->SetSelection(1);
  pick_preset("A table of the usual fields");
  wait_for_sample();
  const std::string table = columns()->sample_bytes();
  pick_layout(2);
  wait_for_sample();
  EXPECT_EQ(page->layout().kind, sorvika::LayoutKind::workbook);
  EXPECT_EQ(status(), "Options in effect: a workbook of "
                      "line,surface,lemma,pos,cType,cForm,lForm,pron,goshu.");
  // The sample shows the workbook's cells as the table has them.
  EXPECT_EQ(columns()->sample_bytes(), table);
  EXPECT_NE(columns()->sample_caption->GetLabel().utf8_string().find("a_TAG.xlsx"),
            std::string::npos);

  frame->notebook->SetSelection(0);
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete. Written as a workbook of "
                      "line,surface,lemma,pos,cType,cForm,lForm,pron,goshu.");
  // A zip holding the sheet (tests/workbook_readback.py reads its cells).
  const std::string workbook = read_bytes(dir / "a_TAG.xlsx");
  EXPECT_TRUE(workbook.starts_with("PK\x03\x04")) << workbook.substr(0, 40);
  EXPECT_NE(workbook.find("xl/worksheets/sheet1.xml"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a_TAG.txt"));
  EXPECT_EQ(names(page->target), (std::vector<std::string>{"a_TAG.xlsx"}));
  // Its row shows no zip bytes but where the workbook opens.
  click_row(page->source, 0);
  click_row(page->target, 0);
  EXPECT_EQ(preview(), "");
  EXPECT_EQ(status(), "\"a_TAG.xlsx\" is a workbook: open it in Excel or LibreOffice Calc to "
                      "see its cells.");
}

TEST_F(ColumnsWindowTest, ColumnsTickedAndOrderedFollowTheSampleIntoTheRun) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("b.txt", "犬\n").string(),
                                  dir.write("a.txt", "猫が好き\n").string()});
  click_row(page->source, 1);  // b.txt is previewed, and sampled
  frame->notebook->SetSelection(1);
  pick_layout(0);
  tick("lemma", false);
  tick("pos", false);
  tick("pron", true);
  wait_for_sample();
  EXPECT_EQ(columns()->sample_bytes(), kBom + "犬_イヌ\r\n");
  EXPECT_EQ(sample_shown(), "犬_イヌ\r\n");

  // Up: pron before surface.
  columns()->columns->SetSelection(1);
  wxCommandEvent up(wxEVT_BUTTON, columns()->up->GetId());
  up.SetEventObject(columns()->up);
  columns()->up->ProcessWindowEvent(up);
  wait_for_sample();
  EXPECT_EQ(columns()->column_list->GetValue().utf8_string(), "pron,surface");
  EXPECT_EQ(page->layout().kind, sorvika::LayoutKind::lines);
  EXPECT_EQ(sorvika::join_columns(page->layout().columns), "pron,surface");
  EXPECT_EQ(columns()->sample_bytes(), kBom + "イヌ_犬\r\n");

  frame->notebook->SetSelection(0);
  tag_and_wait();
  EXPECT_EQ(read_bytes(dir / "b_TAG.txt"), kBom + "イヌ_犬\r\n");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), kBom + "ネコ_猫 ガ_が スキ_好き\r\n");
  EXPECT_EQ(names(page->target),
            (std::vector<std::string>{"a_TAG.txt", "b_TAG.txt"}));

  // Every column unticked: nothing to run, and the page says so.
  frame->notebook->SetSelection(1);
  tick("pron", false);
  tick("surface", false);
  EXPECT_EQ(columns()->sample_caption->GetLabel().utf8_string(),
            "Tick at least one column.");
  // The last layout with columns stays the one in effect.
  EXPECT_EQ(sorvika::join_columns(page->layout().columns), "surface");
  EXPECT_TRUE(page->layout_in_effect());
}

// The sample is read as the run reads the file: a Shift_JIS file's shows
// its words, not U+FFFD, and it is the run's output to the byte.
TEST_F(ColumnsWindowTest, TheSampleOfAShiftJisFileIsWhatTheRunWrites) {
  test::TempDir dir;
  // 猫が好き\r\n犬 in Shift_JIS.
  choose(std::vector<std::string>{
      dir.write("s.txt", "\x94\x4C\x82\xAA\x8D\x44\x82\xAB\r\n\x8C\xA2")
          .string()});
  frame->notebook->SetSelection(1);
  pick_layout(0);
  tick("lemma", false);
  tick("pos", false);
  tick("pron", true);
  wait_for_sample();
  const std::string sample = columns()->sample_bytes();
  EXPECT_TRUE(sample.starts_with(kBom + "猫_ネコ が_ガ 好き_スキ\r\n犬_イヌ"))
      << sample;
  EXPECT_EQ(sample.find("\xEF\xBF\xBD"), std::string::npos) << sample;

  frame->notebook->SetSelection(0);
  read_as_shown = true;
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete. Written as lines of surface,pron.");
  EXPECT_EQ(read_bytes(dir / "s_TAG.txt"), sample);
}

TEST_F(ColumnsWindowTest, NamesCarryTheirGlossesAndPresetsIncludeTheModes) {
  wxCheckListBox* list = columns()->columns;
  std::vector<std::string> shown;
  for (unsigned i = 0; i < list->GetCount(); ++i) {
    shown.push_back(list->GetString(i).utf8_string());
  }
  for (const char* name : {"lemma  語彙素", "orth  書字形", "pron  発音形",
                           "goshu  語種", "pos1  品詞大分類"}) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << name;
  }
  EXPECT_EQ(list->GetCount(), 32u);  // surface, line, pos and UniDic's 29

  // As 标注3, line by line: the mode's tokens, one output line per line.
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫\n犬").string()});
  pick_preset("As 标注3, line by line");
  wait_for_sample();
  EXPECT_EQ(columns()->sample_bytes(),
            kBom + "猫_名詞_普通名詞_一般\r\n犬_名詞_普通名詞_一般\r\n");
}

}  // namespace

namespace {

// The sample is made with the own words a run takes, so that it shows what
// OK writes: the new word as one token, with its own reading.
TEST_F(ColumnsWindowTest, TheSampleIsMadeWithTheOwnWords) {
  test::TempDir dir;
  const test::ScopedCacheHome cache{dir.utf8() + "/cache"};
  choose(std::vector<std::string>{dir.write("a.txt", "ゾルヴィカの猫\n").string()});
  frame->notebook->SetSelection(1);
  pick_layout(0);
  tick("lemma", false);
  tick("pos", false);
  tick("pron", true);
  wait_for_sample();
  const std::string without = columns()->sample_bytes();
  page->set_own_words(
      dir.write("mine.csv", "surface,like,reading\nゾルヴィカ,東京,ゾルヴィカ\n").string(), 1);
  wait_for_sample();
  EXPECT_EQ(columns()->sample_bytes(), kBom + "ゾルヴィカ_ゾルヴィカ の_ノ 猫_ネコ\r\n");
  EXPECT_NE(columns()->sample_bytes(), without);
  frame->notebook->SetSelection(0);
  tag_and_wait();
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), columns()->sample_bytes());
  page->set_own_words("", 0);
  wait_for_sample();
  EXPECT_EQ(columns()->sample_bytes(), without);
}

}  // namespace
