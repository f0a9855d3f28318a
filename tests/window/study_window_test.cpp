// The Counts and Concordance pages: the files chosen on the working page,
// the columns and the pattern reach the count and the search, the lists
// sort as their headers are clicked, a double-click shows the line in the
// preview, and a save writes the command's bytes.
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include "collocates_page.h"
#include "concordance_page.h"
#include "counts_page.h"
#include "keywords_page.h"
#include "fs/paths.h"
#include "run/tag_run.h"
#include "test_support.h"
#include "window_fixture.h"
#include "work_gate.h"

namespace {

using test::kBom;
using test::read_bytes;
using test::WindowTest;

using Rows = std::vector<std::vector<std::string>>;

class StudyWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    for (StudyPage* each : {static_cast<StudyPage*>(counts()),
                            static_cast<StudyPage*>(concordance()),
                            static_cast<StudyPage*>(frame->collocates),
                            static_cast<StudyPage*>(frame->keywords)}) {
      each->set_error_reporter(
          [this](wxWindow*, const std::string& message) { reported.push_back(message); });
      each->set_save_chooser([this](wxWindow*, const std::string&) { return save_to; });
    }
  }

  CountsPage* counts() const { return frame->counts; }
  ConcordancePage* concordance() const { return frame->concordance; }

  // Opens `page`, presses its Count or Search and waits for the end.
  void start_and_wait(StudyPage* page) {
    frame->notebook->SetSelection(static_cast<std::size_t>(
        frame->notebook->FindPage(page)));
    pump(3);
    press(page->start_button);
    ASSERT_TRUE(pump_until([&] { return !page->running(); }, 120))
        << "the work did not end";
    pump(3);
  }

  static Rows rows(const CountsPage* page) {
    Rows result;
    for (long r = 0; r < page->shown_rows(); ++r) result.push_back(page->shown_row(r));
    return result;
  }
  static Rows rows(const ConcordancePage* page) {
    Rows result;
    for (long r = 0; r < page->shown_rows(); ++r) {
      auto cells = page->shown_row(r);
      cells.erase(cells.begin());  // the file's name, and its line, suffice
      result.push_back(cells);
    }
    return result;
  }

  // Clicks the header of `column` with the real mouse, in its part that
  // the list shows.
  void click_header(wxListCtrl* list, int column) {
    int x = 0;
    for (int c = 0; c < column; ++c) x += list->GetColumnWidth(c);
    const int shown = std::min(list->GetColumnWidth(column),
                               list->GetClientSize().x - x - 4);
    ASSERT_GT(shown, 4) << "column " << column << " is out of sight";
    x += shown / 2;
    wxUIActionSimulator sim;
    sim.MouseMove(list->ClientToScreen(wxPoint(x, 8)));
    pump(3);
    sim.MouseClick();
    pump(5);
    // A second click at once would be a double-click.
    wxMilliSleep(600);
    pump(2);
  }

  static std::vector<std::string> headers(wxListCtrl* list) {
    std::vector<std::string> result;
    for (int c = 0; c < list->GetColumnCount(); ++c) {
      wxListItem item;
      item.SetMask(wxLIST_MASK_TEXT);
      list->GetColumn(c, item);
      result.push_back(item.GetText().utf8_string());
    }
    return result;
  }

  // Runs `exe` with `args` (each quoted) and returns what it wrote to
  // `out`, which it is given with -o.
  static std::string command_output(const std::string& exe,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& out) {
    std::string command = test::shell_quote(exe) + " -o " +
                          test::shell_quote(sorvika::path_to_utf8(out));
    for (const auto& arg : args) {
      command += ' ';
      command += test::shell_quote(arg);
    }
    EXPECT_EQ(test::run_command(command), 0) << command;
    return read_bytes(out);
  }

  std::string page_status(const StudyPage* page) const { return page->status_text(); }

  std::optional<std::string> save_to;  // what the Save dialog answers
};

TEST_F(StudyWindowTest, ChosenFilesAndColumnsReachTheCountWhichSortsFiltersAndSaves) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("b.txt", "猫と犬\n").string(),
                                  dir.write("a.txt", "猫が好き。\n犬も好き。\n").string()});
  EXPECT_EQ(counts()->columns_field->GetValue().utf8_string(), "lemma,pos");
  counts()->columns_field->SetValue("lemma");
  counts()->per_file->SetValue(true);
  start_and_wait(counts());
  EXPECT_TRUE(reported.empty()) << reported.front();
  // By count, then in code-point order; a column per file, in list order.
  const Rows by_count = {{"2", "。", "2", "0"},   {"2", "好き", "2", "0"},
                         {"2", "犬", "1", "1"},   {"2", "猫", "1", "1"},
                         {"1", "が", "1", "0"},   {"1", "と", "0", "1"},
                         {"1", "も", "1", "0"}};
  EXPECT_EQ(rows(counts()), by_count);
  EXPECT_EQ(page_status(counts()), "11 words of 2 files: 7 rows.");
  EXPECT_EQ(headers(counts()->list),
            (std::vector<std::string>{"count", "lemma", "a.txt", "b.txt"}));

  // A click on lemma sorts by it; a second click turns the order round.
  click_header(counts()->list, 1);
  Rows by_lemma = rows(counts());
  ASSERT_EQ(by_lemma.size(), 7u);
  EXPECT_EQ(by_lemma.front()[1], "。");
  EXPECT_EQ(by_lemma.back()[1], "猫");
  for (std::size_t i = 1; i < by_lemma.size(); ++i) {
    EXPECT_LT(by_lemma[i - 1][1], by_lemma[i][1]);
  }
  click_header(counts()->list, 1);
  EXPECT_EQ(rows(counts()).front()[1], "猫");
  // b.txt's column: the highest first, ties in the command's order.
  click_header(counts()->list, 3);
  EXPECT_EQ(rows(counts()), (Rows{by_count[2], by_count[3], by_count[5], by_count[0],
                                  by_count[1], by_count[4], by_count[6]}));

  // Saved as the list shows it: its rows in its order, as the command
  // writes rows.
  save_to = (dir / "shown.csv").string();
  press(counts()->save_button);
  EXPECT_EQ(read_bytes(dir / "shown.csv"),
            kBom + "lemma,count,a.txt,b.txt\r\n"
                   "犬,2,1,1\r\n猫,2,1,1\r\nと,1,0,1\r\n。,2,2,0\r\n"
                   "好き,2,2,0\r\nが,1,1,0\r\nも,1,1,0\r\n");
  EXPECT_EQ(page_status(counts()), "Saved 7 rows to " + sorvika::in_quotes(*save_to) + ".");
  counts()->filter->SetValue(wxString::FromUTF8("好"));
  pump(3);
  EXPECT_EQ(rows(counts()), (Rows{{"2", "好き", "2", "0"}}));
  EXPECT_EQ(page_status(counts()), "11 words of 2 files: 7 rows. The filter shows 1.");
  press(counts()->save_button);
  EXPECT_EQ(read_bytes(dir / "shown.csv"), kBom + "lemma,count,a.txt,b.txt\r\n好き,2,2,0\r\n");
  counts()->filter->SetValue("");
  pump(3);
  EXPECT_EQ(rows(counts()).size(), 7u);

  // By count, the command's order: the command's table.
  click_header(counts()->list, 0);
  EXPECT_EQ(rows(counts()), by_count);
  save_to = (dir / "counts.csv").string();
  press(counts()->save_button);
  EXPECT_EQ(read_bytes(dir / "counts.csv"),
            kBom + "lemma,count,a.txt,b.txt\r\n"
                   "。,2,2,0\r\n好き,2,2,0\r\n犬,2,1,1\r\n猫,2,1,1\r\n"
                   "が,1,1,0\r\nと,1,0,1\r\nも,1,1,0\r\n");
  const std::string a = sorvika::join_native(dir.utf8(), "a.txt");
  const std::string b = sorvika::join_native(dir.utf8(), "b.txt");
  EXPECT_EQ(read_bytes(dir / "counts.csv"),
            command_output(SORVIKA_COUNT_EXE, {"--columns", "lemma", "--per-file", a, b},
                           dir / "command.csv"));
  // Words skipped, as --skip skips them, each condition on its own.
  counts()->skip_field->SetValue(wxString::FromUTF8("pos=補助記号* lemma=好き"));
  start_and_wait(counts());
  EXPECT_EQ(rows(counts()), (Rows{by_count[2], by_count[3], by_count[4], by_count[5],
                                  by_count[6]}));
  press(counts()->save_button);
  EXPECT_EQ(read_bytes(dir / "counts.csv"),
            command_output(SORVIKA_COUNT_EXE,
                           {"--columns", "lemma", "--per-file", "--skip", "pos=補助記号*",
                            "--skip", "lemma=好き", a, b},
                           dir / "command.csv"));
  // A workbook when the name says so.
  save_to = (dir / "counts.xlsx").string();
  press(counts()->save_button);
  EXPECT_TRUE(read_bytes(dir / "counts.xlsx").starts_with("PK\x03\x04"));
  // Never over an input: refused, and the input stays.
  save_to = (dir / "a.txt").string();
  press(counts()->save_button);
  EXPECT_EQ(read_bytes(dir / "a.txt"), "猫が好き。\n犬も好き。\n");
  EXPECT_NE(page_status(counts()).find("a.txt"), std::string::npos)
      << page_status(counts());
}

TEST_F(StudyWindowTest, OwnWordsAndEncodingsReachTheCountAsTheyReachTheRun) {
  test::TempDir dir;
  const test::ScopedCacheHome cache{dir.utf8() + "/cache"};
  // Shift_JIS for 猫とゾルヴィカ: the count asks what it is in, as the run does.
  choose(std::vector<std::string>{
      dir.write("sjis.txt", "\x94\x4C\x82\xC6\x83\x5D\x83\x8B\x83\x94\x83\x42\x83\x4A\n")
          .string()});
  page->set_own_words(
      dir.write("mine.csv", "surface,like,reading\nゾルヴィカ,東京,ゾルヴィカ\n").string(),
      1);
  counts()->set_encoding_asker(
      [this](wxWindow*, const std::vector<FileEncoding>& files) -> EncodingAnswer {
        asked.push_back(files);
        return std::vector<sorvika::Encoding>{sorvika::Encoding::cp932};
      });
  counts()->columns_field->SetValue("surface");
  start_and_wait(counts());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0][0].name, "sjis.txt");
  EXPECT_TRUE(reported.empty()) << reported.front();
  EXPECT_EQ(rows(counts()),
            (Rows{{"1", "と"}, {"1", "ゾルヴィカ"}, {"1", "猫"}}));
}

// The answer about a file's encoding holds for every page while the
// program runs: a run, then a count and a search ask once. A file that
// changed is asked about again, and so is one chosen again.
TEST_F(StudyWindowTest, TheEncodingQuestionIsAskedOncePerFile) {
  test::TempDir dir;
  // 猫が好き in Shift_JIS.
  const auto sjis = dir.write("sjis.txt", "\x94\x4C\x82\xAA\x8D\x44\x82\xAB\n");
  choose(std::vector<std::string>{sjis.string()});
  for (StudyPage* each : {static_cast<StudyPage*>(counts()),
                          static_cast<StudyPage*>(concordance())}) {
    each->set_encoding_asker(
        [this](wxWindow*, const std::vector<FileEncoding>& files) -> EncodingAnswer {
          asked.push_back(files);
          return std::vector<sorvika::Encoding>(files.size(), sorvika::Encoding::cp932);
        });
  }
  read_as_shown = true;
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  ASSERT_EQ(asked.size(), 1u);
  counts()->columns_field->SetValue("surface");
  start_and_wait(counts());
  EXPECT_EQ(rows(counts()).size(), 3u);
  concordance()->pattern->SetValue(wxString::FromUTF8("猫"));
  start_and_wait(concordance());
  EXPECT_EQ(concordance()->shown_rows(), 1);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(reported.empty()) << reported.front();

  test::write_bytes(sjis, "\x94\x4C\x82\xAA\x8D\x44\x82\xAB\x81\x42\n");
  start_and_wait(counts());
  EXPECT_EQ(asked.size(), 2u);
  choose(std::vector<std::string>{sjis.string()});
  start_and_wait(counts());
  EXPECT_EQ(asked.size(), 3u);
}

// Last run's outputs chosen beside their inputs (Ctrl+A in the dialog) are
// not counted or searched as Japanese, as OK leaves them out too.
TEST_F(StudyWindowTest, EarlierOutputsAreLeftOutOfTheCountAndTheSearch) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫\n").string(),
                                  dir.write("a_TAG.txt", "猫_名詞_普通名詞\n").string(),
                                  dir.write("b_TAG.txt", "犬\n").string()});
  counts()->columns_field->SetValue("surface");
  start_and_wait(counts());
  EXPECT_EQ(rows(counts()), (Rows{{"1", "犬"}, {"1", "猫"}}));
  EXPECT_EQ(page_status(counts()),
            "2 words of 2 files: 2 rows. Left out 1 earlier output.");
  concordance()->pattern->SetValue(wxString::FromUTF8("名詞"));
  start_and_wait(concordance());
  EXPECT_EQ(concordance()->shown_rows(), 0);
  // The bare part of speech is named, with the form that finds it.
  EXPECT_EQ(page_status(concordance()),
            "0 hits in 2 files. Left out 1 earlier output. The pattern's word 名詞 picked no "
            "word (a condition without = is a surface; for the part of speech write pos=名詞*).");
  concordance()->pattern->SetValue(wxString::FromUTF8("猫"));
  start_and_wait(concordance());
  EXPECT_EQ(concordance()->shown_rows(), 1);
  EXPECT_EQ(page_status(concordance()), "1 hit in 2 files. Left out 1 earlier output.");
  EXPECT_TRUE(reported.empty()) << reported.front();
}

// Statistics shows per_million, range and dp after the count, sorts by
// them, and saves what sorvika-count --stats writes.
TEST_F(StudyWindowTest, StatisticsShowRelativeFrequencyRangeAndDispersion) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫 猫 犬\n").string(),
                                  dir.write("b.txt", "猫\n").string()});
  counts()->columns_field->SetValue("surface");
  counts()->statistics->SetValue(true);
  start_and_wait(counts());
  EXPECT_TRUE(reported.empty()) << reported.front();
  EXPECT_EQ(headers(counts()->list),
            (std::vector<std::string>{"count", "surface", "per_million", "range", "dp"}));
  const Rows by_count = {{"3", "猫", "750000.00", "2", "0.0833"},
                         {"1", "犬", "250000.00", "1", "0.2500"}};
  EXPECT_EQ(rows(counts()), by_count);
  counts()->sort_by(4);  // dp, highest first
  EXPECT_EQ(rows(counts()), (Rows{by_count[1], by_count[0]}));
  counts()->sort_by(4);
  EXPECT_EQ(rows(counts()), by_count);
  save_to = (dir / "stats.csv").string();
  press(counts()->save_button);
  const std::string a = sorvika::join_native(dir.utf8(), "a.txt");
  const std::string b = sorvika::join_native(dir.utf8(), "b.txt");
  EXPECT_EQ(read_bytes(dir / "stats.csv"),
            command_output(SORVIKA_COUNT_EXE, {"--columns", "surface", "--stats", a, b},
                           dir / "command.csv"));
  counts()->per_file->SetValue(true);
  start_and_wait(counts());
  EXPECT_EQ(headers(counts()->list),
            (std::vector<std::string>{"count", "surface", "per_million", "range", "dp",
                                      "a.txt", "b.txt"}));
  EXPECT_EQ(rows(counts()).front(),
            (std::vector<std::string>{"3", "猫", "750000.00", "2", "0.0833", "2", "1"}));
}

TEST_F(StudyWindowTest, BadColumnsOrPatternsAndNoFilesAreShownAndNothingIsKept) {
  press(counts()->start_button);
  EXPECT_EQ(page_status(counts()),
            "No files are chosen: choose them with Files on the Sorvika page.");

  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫\n").string()});
  counts()->columns_field->SetValue("lemma,colour");
  start_and_wait(counts());
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("colour"), std::string::npos) << reported[0];
  EXPECT_NE(reported[0].find("lemma"), std::string::npos) << reported[0];
  EXPECT_EQ(page_status(counts()), reported[0]);
  EXPECT_EQ(counts()->shown_rows(), 0);
  EXPECT_FALSE(counts()->save_button->IsEnabled());

  concordance()->pattern->SetValue(wxString::FromUTF8("colour=赤"));
  start_and_wait(concordance());
  ASSERT_EQ(reported.size(), 2u) << page_status(concordance());
  EXPECT_NE(reported[1].find("colour"), std::string::npos) << reported[1];
  EXPECT_EQ(concordance()->shown_rows(), 0);
  EXPECT_TRUE(concordance()->start_button->IsEnabled());
  EXPECT_EQ(concordance()->start_button->GetLabel(), "Search");
}

TEST_F(StudyWindowTest, TheConcordanceSortsByItsHeadersSavesAndShowsTheLine) {
  test::TempDir dir;
  choose(std::vector<std::string>{
      dir.write("a.txt", "白い猫が寝る。\n\n  黒い猫も寝る。\n").string(),
      dir.write("b.txt", "猫と犬\n").string()});
  concordance()->pattern->SetValue(wxString::FromUTF8("猫"));
  concordance()->context->SetValue(2);
  // The tags asked for follow Right, as sorvika-find --columns gives them.
  EXPECT_EQ(concordance()->tags->GetValue(), "lemma,pos");
  start_and_wait(concordance());
  EXPECT_TRUE(reported.empty()) << reported.front();
  ASSERT_EQ(concordance()->list->GetColumnCount(), 7);
  wxListItem header;
  header.SetMask(wxLIST_MASK_TEXT);
  ASSERT_TRUE(concordance()->list->GetColumn(6, header));
  EXPECT_EQ(header.GetText(), "pos");
  // Text order; two words of context each side, within the line.
  const Rows text_order = {{"1", "白い", "猫", "が寝る", "猫", "名詞-普通名詞-一般"},
                           {"3", "黒い", "猫", "も寝る", "猫", "名詞-普通名詞-一般"},
                           {"1", "", "猫", "と犬", "猫", "名詞-普通名詞-一般"}};
  EXPECT_EQ(rows(concordance()), text_order);
  EXPECT_EQ(concordance()->shown_row(2)[0], "b.txt");
  EXPECT_EQ(page_status(concordance()), "3 hits in 2 files.");
  ASSERT_EQ(concordance()->per_file->GetItemCount(), 2);
  EXPECT_EQ(concordance()->per_file->GetItemText(0, 0), "a.txt");
  EXPECT_EQ(concordance()->per_file->GetItemText(0, 1), "2");
  EXPECT_EQ(concordance()->per_file->GetItemText(1, 1), "1");

  // Right: by the words after the match; Left: by those before it,
  // nearest first; File: the text's order again.
  click_header(concordance()->list, ConcordancePage::right_column);
  EXPECT_EQ(rows(concordance()), (Rows{text_order[0], text_order[2], text_order[1]}));
  click_header(concordance()->list, ConcordancePage::left_column);
  EXPECT_EQ(rows(concordance()), (Rows{text_order[2], text_order[0], text_order[1]}));

  // Saved in the list's order: the command's --sort left.
  save_to = (dir / "kwic.csv").string();
  press(concordance()->save_button);
  const std::string a = sorvika::join_native(dir.utf8(), "a.txt");
  const std::string b = sorvika::join_native(dir.utf8(), "b.txt");
  EXPECT_EQ(read_bytes(dir / "kwic.csv"),
            kBom + "file,line,left,match,right,lemma,pos\r\n" + b +
                ",1,,猫,と犬,猫,名詞-普通名詞-一般\r\n" + a +
                ",1,白い,猫,が寝る,猫,名詞-普通名詞-一般\r\n" + a +
                ",3,黒い,猫,も寝る,猫,名詞-普通名詞-一般\r\n");
  EXPECT_EQ(read_bytes(dir / "kwic.csv"),
            command_output(SORVIKA_FIND_EXE,
                           {"--context", "2", "--columns", "lemma,pos", "--sort", "left", "猫",
                            a, b},
                           dir / "command.csv"));
  click_header(concordance()->list, ConcordancePage::file_column);
  EXPECT_EQ(rows(concordance()), text_order);
  press(concordance()->save_button);
  EXPECT_EQ(read_bytes(dir / "kwic.csv"),
            command_output(SORVIKA_FIND_EXE, {"--context", "2", "--columns", "lemma,pos", "猫", a, b},
                           dir / "command.csv"));
  // The last column takes the rest of the list's width: none is left empty.
  int widths = 0;
  for (int c = 0; c < concordance()->list->GetColumnCount(); ++c) {
    widths += concordance()->list->GetColumnWidth(c);
  }
  EXPECT_GE(widths, concordance()->list->GetClientSize().x);

  // A double-click on a hit shows its line in the working page's preview.
  wxRect rect;
  ASSERT_TRUE(concordance()->list->GetItemRect(1, rect));
  wxUIActionSimulator sim;
  sim.MouseMove(concordance()->list->ClientToScreen(
      wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
  pump(3);
  sim.MouseDblClick();
  ASSERT_TRUE(pump_until([&] { return frame->notebook->GetSelection() == 0; }))
      << "the double-click did not arrive";
  pump(3);
  EXPECT_EQ(page->source->GetSelection(), 0);
  EXPECT_EQ(page->prompt->GetStringSelection().utf8_string(), "黒い猫も寝る。");
  long from = 0, to = 0;
  page->prompt->GetSelection(&from, &to);
  long column = 0, line = 0;
  ASSERT_TRUE(page->prompt->PositionToXY(from, &column, &line));
  EXPECT_EQ(line, 2);
}

// The plot beside the list: a strip per file and a tick per place hit, as
// sorvika-find --plot draws them; a click on a tick selects its hit; saved
// as the command's SVG, or as PNG.
TEST_F(StudyWindowTest, TheConcordancePlotSelectsAHitAndSavesAsSvgOrPng) {
  test::TempDir dir;
  const auto a = dir.write("a.txt", "猫が好き。\n犬も好き。\n猫も犬も。\n");
  const auto b = dir.write("b.txt", "犬だけ。\n");
  choose(std::vector<std::string>{a.string(), b.string()});
  concordance()->pattern->SetValue(wxString::FromUTF8("猫"));
  concordance()->tags->SetValue("");
  start_and_wait(concordance());
  ASSERT_EQ(concordance()->shown_rows(), 2);
  const auto& shown = concordance()->plot->plot();
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->strips().size(), 2u);
  EXPECT_EQ(shown->strips()[0].hits, 2u);
  EXPECT_EQ(shown->strips()[1].hits, 0u);

  // A click at the second tick selects the second hit.
  const auto& second = shown->strips()[0].ticks.at(1);
  const double at = static_cast<double>(second) / sorvika::DispersionPlot::kPlaces;
  wxUIActionSimulator sim;
  sim.MouseMove(concordance()->plot->ClientToScreen(concordance()->plot->point_of(0, at)));
  sim.MouseClick();
  EXPECT_TRUE(pump_until([&] {
    return concordance()->list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) == 1;
  }));

  std::optional<std::string> plot_to = (dir / "plot.svg").string();
  concordance()->set_plot_chooser([&](wxWindow*) { return plot_to; });
  press(concordance()->save_plot);
  const std::string svg = read_bytes(dir / "plot.svg");
  ASSERT_EQ(test::run_command(test::shell_quote(SORVIKA_FIND_EXE) + " --plot " +
                              test::shell_quote(sorvika::path_to_utf8(dir / "command.svg")) +
                              " 猫 " + test::shell_quote(sorvika::path_to_utf8(a)) + " " +
                              test::shell_quote(sorvika::path_to_utf8(b)) + " > /dev/null"),
            0);
  EXPECT_EQ(svg, read_bytes(dir / "command.svg"));
  plot_to = (dir / "plot.png").string();
  press(concordance()->save_plot);
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  ASSERT_TRUE(image.LoadFile(wxString::FromUTF8(*plot_to), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(image.GetWidth(), concordance()->FromDIP(900));
  EXPECT_EQ(page_status(concordance()), "Saved the plot to " + sorvika::in_quotes(*plot_to) + ".");
}

// A long file name is cut in its middle, so that the end that tells
// files apart stays in view.
TEST_F(StudyWindowTest, ALongFileNameKeepsItsEndInTheList) {
  test::TempDir dir;
  const std::string name = "a_very_long_name_of_a_chapter_file_number_0042_final.txt";
  choose(std::vector<std::string>{dir.write(name, "猫\n").string()});
  concordance()->pattern->SetValue(wxString::FromUTF8("猫"));
  start_and_wait(concordance());
  concordance()->list->SetColumnWidth(ConcordancePage::file_column, concordance()->FromDIP(160));
  const std::string shown = concordance()->list->row_text(0, ConcordancePage::file_column);
  EXPECT_NE(shown, name);
  EXPECT_NE(shown.find("…"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(0, 3), "a_v") << shown;
  EXPECT_TRUE(shown.ends_with("final.txt")) << shown;
  EXPECT_EQ(concordance()->shown_row(0)[0], name);
}

TEST_F(StudyWindowTest, TheListKeepsItsMostAndTheSaveWritesEveryHit) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫と猫と猫\n").string()});
  concordance()->set_shown_hits(2);
  concordance()->pattern->SetValue(wxString::FromUTF8("猫"));
  concordance()->tags->SetValue("");
  start_and_wait(concordance());
  EXPECT_EQ(concordance()->shown_rows(), 2);
  EXPECT_EQ(page_status(concordance()),
            "3 hits in 1 file. The list shows the first 2, sorted among themselves; Save "
            "writes them all, in the list's order.");
  // Every hit is saved from the disk, by the worker, in the list's order.
  const auto save = [&](const std::string& name) {
    save_to = (dir / name).string();
    press(concordance()->save_button);
    ASSERT_TRUE(pump_until([&] { return !concordance()->running(); }, 120));
    pump(3);
    EXPECT_EQ(page_status(concordance()),
              "Saved 3 hits to " + sorvika::in_quotes(*save_to) + ".");
  };
  save("kwic.csv");
  const std::string a = sorvika::join_native(dir.utf8(), "a.txt");
  EXPECT_EQ(read_bytes(dir / "kwic.csv"),
            kBom + "file,line,left,match,right\r\n" + a + ",1,,猫,と猫と猫\r\n" + a +
                ",1,猫と,猫,と猫\r\n" + a + ",1,猫と猫と,猫,\r\n");
  EXPECT_EQ(read_bytes(dir / "kwic.csv"),
            command_output(SORVIKA_FIND_EXE, {"猫", a}, dir / "command.csv"));
  concordance()->sort_by(ConcordancePage::right_column);
  save("right.csv");
  EXPECT_EQ(read_bytes(dir / "right.csv"),
            command_output(SORVIKA_FIND_EXE, {"--sort", "right", "猫", a},
                           dir / "command-right.csv"));
  EXPECT_TRUE(reported.empty()) << reported.front();
}

// Tab follows the screen on the pages, Start included; Return on a check
// box or the spin field starts the work instead of toggling; Ctrl+Q closes
// the window.
TEST_F(StudyWindowTest, TabFollowsTheScreenReturnStartsTheWorkAndCtrlQCloses) {
  EXPECT_EQ(counts()->tab_order(),
            (std::vector<wxWindow*>{counts()->columns_field, counts()->skip_field,
                                    counts()->per_file, counts()->statistics,
                                    counts()->start_button, counts()->filter,
                                    counts()->save_button, counts()->list}));
  EXPECT_EQ(concordance()->tab_order(),
            (std::vector<wxWindow*>{concordance()->pattern, concordance()->context,
                                    concordance()->tags, concordance()->start_button,
                                    concordance()->list, concordance()->per_file,
                                    concordance()->plot, concordance()->save_plot,
                                    concordance()->save_button}));
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫が好き。\n").string()});
  frame->notebook->SetSelection(static_cast<std::size_t>(frame->notebook->FindPage(counts())));
  counts()->per_file->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == counts()->per_file; }));
  wxUIActionSimulator sim;
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(pump_until([&] { return counts()->shown_rows() > 0 && !counts()->running(); }, 120));
  EXPECT_FALSE(counts()->per_file->GetValue());

  struct CloseWatch {
    bool asked = false;
    void on_close(wxCloseEvent& event) {
      asked = true;
      event.Veto();
    }
  } watch;
  frame->Bind(wxEVT_CLOSE_WINDOW, &CloseWatch::on_close, &watch);
  sim.Char('q', wxMOD_CONTROL);
  EXPECT_TRUE(pump_until([&] { return watch.asked; }));
  frame->Unbind(wxEVT_CLOSE_WINDOW, &CloseWatch::on_close, &watch);
}

// The Collocates page finds what the command finds, sorts by a click on a
// measure, saves the list as shown, and stops when asked.
TEST_F(StudyWindowTest, TheCollocatesPageRunsSortsSavesAndStops) {
  test::TempDir dir;
  const std::string text = "猫が好き。\n白い猫が寝る。\n犬も猫も好き。\n";
  choose(std::vector<std::string>{dir.write("a.txt", text).string()});
  CollocatesPage* page_ = frame->collocates;
  page_->node->SetValue(wxString::FromUTF8("猫"));
  page_->window->SetValue("2,2");
  page_->columns_field->SetValue("lemma");
  start_and_wait(page_);
  EXPECT_TRUE(reported.empty()) << reported.front();
  const std::string a = sorvika::join_native(dir.utf8(), "a.txt");
  const std::string command = command_output(
      SORVIKA_COLLOCATES_EXE, {"--window", "2,2", "--columns", "lemma", "猫", a},
      dir / "command.csv");
  ASSERT_GT(page_->shown_rows(), 2);
  EXPECT_EQ(page_->header(), (std::vector<std::string>{"lemma", "count", "total", "mi", "t",
                                                       "ll", "logdice"}));
  EXPECT_EQ(page_status(page_).substr(0, page_status(page_).find(' ')),
            std::to_string(page_->shown_rows()));
  // In the command's order, the save is the command's table.
  save_to = (dir / "collocates.csv").string();
  press(page_->save_button);
  EXPECT_EQ(read_bytes(dir / "collocates.csv"), command);
  // By mi, highest first; a save follows the list.
  click_header(page_->list, 3);
  for (long r = 1; r < page_->shown_rows(); ++r) {
    EXPECT_GE(std::stod(page_->shown_row(r - 1)[3]), std::stod(page_->shown_row(r)[3]));
  }
  press(page_->save_button);
  std::string expected = kBom + "lemma,count,total,mi,t,ll,logdice\r\n";
  for (long r = 0; r < page_->shown_rows(); ++r) {
    const auto row = page_->shown_row(r);
    for (std::size_t c = 0; c < row.size(); ++c) expected += (c ? "," : "") + row[c];
    expected += "\r\n";
  }
  EXPECT_EQ(read_bytes(dir / "collocates.csv"), expected);

  // Stop keeps the last complete list.
  const long before = page_->shown_rows();
  test::WorkGate gate([](sorvika::WorkStep step, std::size_t, std::size_t) {
    return step == sorvika::WorkStep::analyse;
  });
  page_->set_work_hold(gate.hook());
  frame->notebook->SetSelection(static_cast<std::size_t>(frame->notebook->FindPage(page_)));
  press(page_->start_button);
  ASSERT_TRUE(pump_until([&] { return gate.held(); }, 120));
  press(page_->start_button);
  ASSERT_TRUE(pump_until([&] { return !page_->running(); }, 120));
  pump(3);
  EXPECT_EQ(page_status(page_), "Stopped; the list shows the last complete result.");
  EXPECT_EQ(page_->shown_rows(), before);
}

// The Keywords page compares with reference files or a count table, as the
// command does.
TEST_F(StudyWindowTest, TheKeywordsPageComparesWithFilesOrATable) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫が好き。猫が寝る。\n").string()});
  const auto ref = dir / "ref";
  std::filesystem::create_directories(ref);
  test::write_bytes(ref / "b.txt", "犬が好き。犬も寝る。\n");
  KeywordsPage* page_ = frame->keywords;
  page_->reference->SetValue(wxString::FromUTF8(sorvika::path_to_utf8(ref)));
  page_->columns_field->SetValue("lemma");
  start_and_wait(page_);
  EXPECT_TRUE(reported.empty()) << reported.front();
  const std::string a = sorvika::join_native(dir.utf8(), "a.txt");
  EXPECT_EQ(page_status(page_), std::to_string(page_->shown_rows()) +
                                    " keys of 1 file against 1 reference file.");
  // 犬 and 猫 tie on ll, one on each side: then in code-point order.
  EXPECT_EQ(page_->shown_row(0)[0], "犬");
  EXPECT_EQ(page_->shown_row(1)[0], "猫");
  save_to = (dir / "keywords.csv").string();
  press(page_->save_button);
  EXPECT_EQ(read_bytes(dir / "keywords.csv"),
            command_output(SORVIKA_KEYWORDS_EXE,
                           {"--columns", "lemma", "--reference", sorvika::path_to_utf8(ref), a},
                           dir / "command.csv"));
  // A table sorvika-count wrote serves as the reference too.
  command_output(SORVIKA_COUNT_EXE, {"--columns", "lemma", sorvika::path_to_utf8(ref)},
                 dir / "ref.csv");
  page_->reference->SetValue(wxString::FromUTF8(sorvika::path_to_utf8(dir / "ref.csv")));
  start_and_wait(page_);
  EXPECT_EQ(page_status(page_), std::to_string(page_->shown_rows()) +
                                    " keys of 1 file against the table ref.csv.");
  press(page_->save_button);
  EXPECT_EQ(read_bytes(dir / "keywords.csv"), read_bytes(dir / "command.csv"));
  // One with other columns is refused, saying why.
  page_->columns_field->SetValue("surface");
  start_and_wait(page_);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("other columns"), std::string::npos) << reported[0];
}

TEST_F(StudyWindowTest, StopEndsALongCountAndKeepsTheLastList) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫\n").string()});
  start_and_wait(counts());
  const Rows before = rows(counts());
  ASSERT_FALSE(before.empty());

  // The count is held before the big file's second block is counted in,
  // until Stop.
  test::WorkGate gate([](sorvika::WorkStep step, std::size_t, std::size_t block) {
    return step == sorvika::WorkStep::write && block >= 1;
  });
  counts()->set_work_hold(gate.hook());
  page->set_preview_limits({4096, 1024});  // the big file's preview is not the point
  choose(std::vector<std::string>{dir.write("big.txt", test::cat_lines(80000)).string()});
  press(counts()->start_button);
  EXPECT_EQ(counts()->start_button->GetLabel(), "Stop");
  EXPECT_TRUE(counts()->progress_bar->IsShown());
  ASSERT_TRUE(pump_until([&] { return gate.held(); }, 120));
  press(counts()->start_button);
  ASSERT_TRUE(pump_until([&] { return !counts()->running(); }, 120));
  pump(3);
  EXPECT_EQ(page_status(counts()),
            "Counting stopped; the list shows the last complete count.");
  EXPECT_EQ(rows(counts()), before);
  EXPECT_EQ(counts()->start_button->GetLabel(), "Count");
  EXPECT_TRUE(counts()->start_button->IsEnabled());
  EXPECT_FALSE(counts()->progress_bar->IsShown());
  EXPECT_TRUE(reported.empty()) << reported.front();
}

// The window closed while a count is held in its work: the page stops the
// work and waits for it as it goes, and the window goes at once, with
// nothing shown or reported after it.
TEST_F(StudyWindowTest, ClosingTheWindowDuringACountStopsItAndGoes) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫\n").string()});
  test::WorkGate gate([](sorvika::WorkStep step, std::size_t, std::size_t) {
    return step == sorvika::WorkStep::analyse;
  });  // never opened: only the stop lets the count go
  const test::GateWatchdog watchdog(gate, 120);
  counts()->set_work_hold(gate.hook());
  frame->notebook->SetSelection(static_cast<std::size_t>(frame->notebook->FindPage(counts())));
  press(counts()->start_button);
  ASSERT_TRUE(pump_until([&] { return gate.held(); }, 120));
  bool gone = false;
  frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == frame) gone = true;
    e.Skip();
  });
  frame->Close();
  EXPECT_TRUE(pump_until([&] { return gone; }, 120));
  frame = nullptr;
  EXPECT_FALSE(watchdog.fired()) << "the page waited for its work without stopping it";
  EXPECT_FALSE(gate.held());
  pump(3);  // the count's end, queued before the page went, is dropped
  EXPECT_TRUE(reported.empty()) << reported.front();
}

}  // namespace
