// The main window, the annotator page and the preview, in a real X server.
#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/filefn.h>
#include <wx/notebook.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "about.h"
#include "options_page.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

using test::WindowTest;

#ifndef _WIN32
// About names the dictionary in use and the licence of its kind.
TEST(AboutText, NamesTheDictionaryAndItsLicence) {
  const struct {
    const char* dir;
    const char* named;
    const char* licence;
  } cases[] = {
      {"/var/lib/mecab/dic/unidic", "Dictionary in use: UniDic (/var/lib/mecab/dic/unidic)",
       "triple licence: BSD, GPL or LGPL"},
      {"/var/lib/mecab/dic/ipadic-utf8", "Dictionary in use: IPADIC (", "under its own licence"},
      {"/var/lib/mecab/dic/juman-utf8", "Dictionary in use: JUMANDIC (", "under the BSD licence"},
  };
  for (const auto& c : cases) {
    const std::string text = about_text(c.dir).utf8_string();
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
    EXPECT_NE(text.find(c.licence), std::string::npos) << text;
  }
}
#endif

TEST_F(WindowTest, MeasuresTheScreenAndSizesEverythingFromIt) {
  int dw = 0, dh = 0;
  wxDisplaySize(&dw, &dh);
  const auto* e = test::expectations_for(dw, dh);
  ASSERT_NE(e, nullptr) << "run under a 1920x1080 or 1366x768 screen, not "
                        << dw << "x" << dh;
  EXPECT_EQ(w, e->w);
  EXPECT_EQ(h, e->h);
  EXPECT_EQ(globalfont.GetPointSize(), e->fontsize);
  EXPECT_EQ(smallfont.GetPointSize(), e->smallsize);
  EXPECT_EQ(globalfont.GetFaceName(), "Arial");
  EXPECT_EQ(page->prompt->GetFont().GetPointSize(), e->fontsize);
  EXPECT_EQ(frame->GetSize(), wxSize(e->frame_w, e->frame_h));
  EXPECT_EQ(frame->GetPosition(), wxPoint(e->frame_x, e->frame_y));
  EXPECT_EQ(frame->GetTitle(), "Sorvika 1.0");

  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "x").string(),
                                  dir.write("b.txt", "y").string()});
  EXPECT_EQ(page->source->GetItemRect(0).height, e->row);
  EXPECT_EQ(page->source->GetItemRect(1).y, e->row);
}

TEST_F(WindowTest, ShowsTheAnnotatorPageFirstThenOptionsThenAbout) {
  ASSERT_EQ(frame->notebook->GetPageCount(), 3u);
  EXPECT_EQ(frame->notebook->GetPageText(0), "Sorvika");
  EXPECT_EQ(frame->notebook->GetPageText(1), "Options");
  EXPECT_EQ(frame->notebook->GetPageText(2), "About");
  EXPECT_EQ(frame->notebook->GetPage(0), frame->tab1);
  EXPECT_EQ(frame->notebook->GetPage(1), static_cast<wxWindow*>(frame->options));
  EXPECT_EQ(frame->notebook->GetPage(2), frame->tab2);
  EXPECT_EQ(frame->notebook->GetSelection(), 0);
  EXPECT_EQ(frame->notebook->GetParent()->GetBackgroundColour(),
            wxColour(225, 229, 236));
  EXPECT_TRUE(frame->IsShown());
  EXPECT_TRUE(frame->tab2->info->GetLabel().StartsWith(
      "\n\n\n\nSorvika, Japanese annotation tool for Windows 1.0.\n"));
}

TEST_F(WindowTest, ResizingTheFrameResizesTheNotebookNotTheAboutText) {
  const wxPoint about_text = frame->tab2->info->GetPosition();
  for (const wxSize size : {wxSize(900, 600), wxSize(1200, 700)}) {
    frame->SetSize(size);
    pump_until([&] { return frame->GetSize() == size; });
    pump();
    const wxSize panel = frame->notebook->GetParent()->GetClientSize();
    EXPECT_EQ(frame->notebook->GetSize(),
              wxSize(panel.x - 10, panel.y - 10));  // 5-pixel border
    EXPECT_EQ(frame->notebook->GetPosition(), wxPoint(5, 5));
    EXPECT_EQ(frame->tab2->info->GetPosition(), about_text);
  }
}

TEST_F(WindowTest, StartsWithTheTenModesAndEmptyLists) {
  ASSERT_EQ(page->type->GetCount(), 10u);
  const char* labels[] = {"分词",  "标注1", "标注2", "标注3", "标注4",
                          "标注5", "标注6", "标注7", "标注8", "标注9"};
  for (unsigned i = 0; i < 10; ++i) {
    EXPECT_EQ(page->type->GetString(i).utf8_string(), labels[i]);
  }
  EXPECT_EQ(page->type->GetValue().utf8_string(), "分词");
  EXPECT_TRUE(page->type->HasFlag(wxCB_READONLY));
  EXPECT_TRUE(page->type->IsEnabled());
  EXPECT_FALSE(page->layout_in_effect());
  EXPECT_EQ(page->own_words(), "");
  EXPECT_EQ(page->openfiles->GetLabel(), "Files");
  EXPECT_EQ(page->tag_button->GetLabel(), "OK");
  EXPECT_EQ(status(), "");
  EXPECT_EQ(page->text_dir, "");
  EXPECT_EQ(page->source->GetItemCount(), 0u);
  EXPECT_EQ(page->target->GetItemCount(), 0u);
  EXPECT_EQ(preview(), "");
  EXPECT_TRUE(page->prompt->IsMultiLine());
  EXPECT_TRUE(page->prompt->IsEditable());
}

// The top row holds Files, the mode chooser, OK and the status line, and
// nothing else while no run goes on: each with a 5-pixel border all round,
// stretched to the row's height, sharing its width 1 : 1 : 1 : 10.
TEST_F(WindowTest, TheTopRowIsFilesModeOkAndStatusInProportion) {
  pump();
  std::vector<wxWindow*> shown;
  for (const wxSizerItem* item : page->top_hsizer->GetChildren()) {
    if (item->IsShown() && item->IsWindow()) shown.push_back(item->GetWindow());
  }
  const std::vector<wxWindow*> expected = {page->openfiles, page->type,
                                           page->tag_button, page->info};
  ASSERT_EQ(shown, expected);

  const wxRect row(page->top_hsizer->GetPosition(), page->top_hsizer->GetSize());
  EXPECT_EQ(row.GetPosition(), wxPoint(0, 0));
  const int proportions[] = {1, 1, 1, 10};
  // The row's width is shared out by proportion, each share holding a
  // control and its borders; wx rounds each share, so one may be a pixel
  // off the exact fraction.
  const double unit = row.width / 13.0;
  int x = row.x;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const wxRect r = expected[i]->GetRect();
    EXPECT_EQ(r.x, x + 5);
    EXPECT_EQ(r.y, row.y + 5);
    EXPECT_EQ(r.height, row.height - 10);
    EXPECT_NEAR(r.width + 10, proportions[i] * unit, 1.0);
    x = r.x + r.width + 5;
  }
  EXPECT_EQ(x, row.x + row.width);  // nothing after the status line
  const int files = page->openfiles->GetSize().x;
  EXPECT_EQ(page->type->GetSize().x, files);
  EXPECT_EQ(page->tag_button->GetSize().x, files);
  EXPECT_NEAR(page->info->GetSize().x + 10, 10 * (files + 10), 10);
  // The list row starts below it.
  EXPECT_EQ(page->source->GetPosition().y, row.y + row.height + 10);
}

TEST_F(WindowTest, ChoosingFilesListsThemInCodePointOrderAndPreviewsTheFirst) {
  test::TempDir dir;
  std::vector<std::string> paths;
  for (const char* name : {"9.txt", "あ.txt", "B.txt", "10.txt", "a.txt"}) {
    paths.push_back(dir.write(name, std::string("\u3000\u3000") + name +
                                        " の本文\r\n二行目  \n")
                        .string());
  }
  choose(paths);
  EXPECT_EQ(page->text_dir, dir.utf8());
  EXPECT_EQ(names(page->source), (std::vector<std::string>{
                                     "10.txt", "9.txt", "B.txt", "a.txt",
                                     "あ.txt"}));
  EXPECT_EQ(page->source->GetSelection(), 0);
  EXPECT_EQ(preview(), "10.txt の本文\r\n二行目\r\n");
  EXPECT_EQ(page->target->GetItemCount(), 0u);

  click_row(page->source, 4);
  EXPECT_EQ(page->source->GetSelection(), 4);
  EXPECT_EQ(preview(), "あ.txt の本文\r\n二行目\r\n");
}

TEST_F(WindowTest, PreviewSkipsTheBomAndShowsInvalidBytesAsReplacement) {
  test::TempDir dir;
  const auto a = dir.write("a.txt", test::kBom + "\u3000字\n\n\xFF\n");
  const auto b = dir.write("b.txt", "");
  choose(std::vector<std::string>{b.string(), a.string()});
  EXPECT_EQ(preview(), "字\r\n\r\n\xEF\xBF\xBD\r\n");
  click_row(page->source, 1);
  EXPECT_EQ(preview(), "");
}

TEST_F(WindowTest, AHugeFileShowsOnlyItsBeginningAndTheStatusSaysSo) {
  test::TempDir dir;
  const auto big = dir.write("big.txt", "一行目\n二行目\n三行目\n");
  const auto one_line = dir.write("line.txt", "ああああああ");
  const auto small = dir.write("small.txt", "小\n");
  page->set_preview_limits({20, 9});
  choose(std::vector<std::string>{big.string(), one_line.string(), small.string()});
  EXPECT_EQ(preview(), "一行目\r\n二行目\r\n");
  EXPECT_EQ(status(),
            "Only the beginning of this file is shown; tagging reads all of it.");
  click_row(page->source, 1);
  EXPECT_EQ(preview(), "あああ\r\n");
  EXPECT_NE(status().find("Only the beginning"), std::string::npos);
  click_row(page->source, 2);
  EXPECT_EQ(preview(), "小\r\n");
  EXPECT_EQ(status(), "");
}

TEST_F(WindowTest, AFileThatCannotBeOpenedLeavesTheEarlierPreview) {
  test::TempDir dir;
  const auto a = dir.write("a.txt", "first");
  const auto b = dir.write("b.txt", "second");
  choose(std::vector<std::string>{a.string(), b.string()});
  std::filesystem::remove(b);
  click_row(page->source, 1);
  EXPECT_EQ(page->source->GetSelection(), 1);
  EXPECT_EQ(preview(), "first\r\n");
  EXPECT_TRUE(std::filesystem::exists(a));
}

// A first file removed since the dialog showed it is left out, with a
// message, and the next one is listed and previewed in its place.
TEST_F(WindowTest, AFirstFileGoneSinceTheDialogIsLeftOutAndTheNextPreviewed) {
  test::TempDir dir;
  const auto a = dir.write("a.txt", "earlier");
  choose(std::vector<std::string>{a.string()});
  std::filesystem::remove(a);
  choose(std::vector<std::string>{a.string(), dir.write("b.txt", "b").string(),
                                  dir.write("c.txt", "c").string()});
  EXPECT_EQ(status(), "Not chosen: \"" + a.string() + "\" does not exist.");
  EXPECT_EQ(names(page->source), (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_EQ(page->source->GetSelection(), 0);
  EXPECT_EQ(preview(), "b\r\n");
  click_row(page->source, 1);
  EXPECT_EQ(preview(), "c\r\n");
}

// Whatever the dialog (or a drop) hands over, only existing regular files
// are chosen; the status line names every other name and says why. Nothing
// that is left out is ever opened, so a FIFO cannot hang the preview.
TEST_F(WindowTest, NamesThatAreNoFilesAreLeftOutWithAMessage) {
  test::TempDir dir;
  const auto kept = dir.write("b.txt", "二番目");
  const auto target = dir.write("target.txt", "リンク先");
  std::filesystem::create_directory(dir / "folder.txt");
  ASSERT_TRUE(test::make_special(dir / "fifo.txt", test::Special::fifo));
  std::filesystem::create_symlink(target, dir / "link.txt");
  std::filesystem::create_symlink(dir / "nowhere.txt", dir / "dangling.txt");
  struct Case {
    const char* name;
    const char* why;  // nullptr: chosen
  };
  for (const Case& c : std::initializer_list<Case>{
           {"nosuch.txt", "does not exist"},
           {"folder.txt", "is a folder"},
           {"fifo.txt", "is not a plain file"},
           {"dangling.txt", "does not exist"},
           {"link.txt", nullptr}}) {
    SCOPED_TRACE(c.name);
    page->info->SetLabelText("earlier");
    const std::string path = (dir / c.name).string();
    choose(std::vector<std::string>{path, kept.string()});
    EXPECT_EQ(page->text_dir, dir.utf8());
    if (c.why != nullptr) {
      EXPECT_EQ(status(), "Not chosen: \"" + path + "\" " + c.why + ".");
      EXPECT_EQ(names(page->source), (std::vector<std::string>{"b.txt"}));
      EXPECT_EQ(preview(), "二番目\r\n");
    } else {
      EXPECT_EQ(status(), "earlier");  // choosing files says nothing itself
      EXPECT_EQ(names(page->source),
                (std::vector<std::string>{"b.txt", "link.txt"}));
    }
  }

  // Nothing left: nothing is chosen, and the earlier folder stays.
  test::TempDir other;
  choose(std::vector<std::string>{(other / "gone.txt").string(),
                                  (dir / "folder.txt").string()});
  EXPECT_EQ(status(), "Nothing was chosen: \"" + (other / "gone.txt").string() +
                          "\" does not exist; \"" + (dir / "folder.txt").string() +
                          "\" is a folder.");
  EXPECT_EQ(page->source->GetItemCount(), 0u);
  EXPECT_EQ(page->text_dir, dir.utf8());
}

// A FIFO is never waited on: were it, the GUI thread would hang until some
// writer came. One chosen is left out; one that took a listed file's place
// afterwards is refused by the preview at once. A watchdog plays that
// writer after a while, so that a fault fails the test rather than hanging
// it.
TEST_F(WindowTest, APreviewNeverWaitsOnAFifo) {
  test::TempDir dir;
  const auto a = dir.write("a.txt", "first");
  const auto fifo = dir.write("b.txt", "second");
  choose(std::vector<std::string>{fifo.string(), a.string()});
  std::filesystem::remove(fifo);
  if (!test::make_special(fifo, test::Special::fifo)) {
    GTEST_SKIP() << "cannot make a FIFO here";
  }
  std::mutex m;
  std::condition_variable done_changed;
  bool done = false;
  std::atomic<bool> waited{false};
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (done_changed.wait_for(lock, std::chrono::seconds(20),
                              [&] { return done; })) {
      return;
    }
    waited = true;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  EXPECT_EQ(preview(), "first\r\n");
  click_row(page->source, 1);
  EXPECT_EQ(page->source->GetSelection(), 1);
  EXPECT_EQ(preview(), "first\r\n");
  choose(std::vector<std::string>{fifo.string()});
  EXPECT_EQ(status(), "Nothing was chosen: \"" + fifo.string() +
                          "\" is not a plain file.");
  EXPECT_EQ(preview(), "first\r\n");
  {
    std::lock_guard lock(m);
    done = true;
  }
  done_changed.notify_all();
  watchdog.join();
  EXPECT_FALSE(waited) << "the preview waited on the FIFO";
}

TEST_F(WindowTest, CancellingEmptiesTheSourceListAndKeepsTheFolder) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "text").string()});
  page->prompt->ChangeValue("typed by the user");
  choose(std::nullopt);
  EXPECT_EQ(page->source->GetItemCount(), 0u);
  EXPECT_EQ(page->source->_getItemText(0), "a.txt");  // held, not shown
  EXPECT_EQ(page->text_dir, dir.utf8());
  EXPECT_EQ(preview(), "typed by the user");

  // A double click on the emptied list previews nothing.
  double_click_below_rows(page->source);
  EXPECT_EQ(preview(), "typed by the user");
  EXPECT_EQ(test::read_bytes(dir / "a.txt"), "text");
}

TEST_F(WindowTest, DoubleClickBelowTheRowsOfAnUnselectedListIsIgnored) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫").string()});
  page->type->SetSelection(1);  // 标注1
  tag_and_wait();  // the target list lists a_TAG.txt, unselected
  ASSERT_EQ(names(page->target), (std::vector<std::string>{"a_TAG.txt"}));
  double_click_below_rows(page->target);
  EXPECT_EQ(page->target->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(preview(), "猫\r\n");
  // A click on the row itself does preview it.
  click_row(page->target, 0);
  EXPECT_EQ(preview(), "猫_名詞\r\n");
}

}  // namespace

namespace {

// The file dialog's filter admits .txt in any case, as GTK matches with case.
TEST(FileDialogFilter, AdmitsTxtInAnyCaseAndNothingElse) {
  const wxString wildcard = wxString::FromUTF8(text_files_wildcard());
  ASSERT_TRUE(wildcard.StartsWith("Text files (*.txt)|*.txt"));
  const wxArrayString patterns =
      wxSplit(wildcard.AfterFirst('|'), ';', '\0');
  auto admitted = [&](const char* name) {
    for (const auto& p : patterns) {
      if (wxMatchWild(p, name, false)) return true;
    }
    return false;
  };
  for (const char* name : {"a.txt", "b.TXT", "c.Txt", "d.tXt", "e.txT", "f.TxT"}) {
    EXPECT_TRUE(admitted(name)) << name;
  }
  for (const char* name : {"g.md", "h.txt.bak", "txt"}) {
    EXPECT_FALSE(admitted(name)) << name;
  }
}

// The list as it paints a row: its own drawing, into a bitmap.
struct DrawnList : MyListBox {
  using MyListBox::MyListBox;
  using MyListBox::OnDrawItem;
};

// The first and last rows of pixels of `image` that hold ink (anything
// darker than light grey on white); {-1, -1} for none.
std::pair<int, int> ink_rows(const wxImage& image) {
  int first = -1, last = -1;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) <
          3 * 160) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  return {first, last};
}

// Where the list's font is taller than the screen's share of a row (its
// points grow with the dots per inch, as at 150 %), the rows grow to hold
// it rather than cut letters off: the descenders of g, j, p, q and y are
// read from the pixels of the row as drawn, against the same name drawn
// with room to spare.
TEST_F(WindowTest, ListRowsHoldTheirFontWhenItOutgrowsTheScreensShare) {
  const wxFont kept = smallfont;
  smallfont = wxFont(wxFontInfo(kept.GetPointSize() * 3).Family(wxFONTFAMILY_MODERN).FaceName("Arial"));
  auto* list = new DrawnList(page, wxID_ANY);
  list->SetListData({"gjpqy.txt"});
  list->SetItemCount(1);
  list->SetForegroundColour(*wxBLACK);
  const wxRect row(wxPoint(0, 0), list->GetItemRect(0).GetSize());

  wxBitmap drawn(row.width, row.height);
  {
    wxMemoryDC dc(drawn);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    list->OnDrawItem(dc, row, 0);
  }
  const auto [top, bottom] = ink_rows(drawn.ConvertToImage());

  // The same name with a row's height of room above and below it.
  wxBitmap free_bitmap(row.width, 4 * row.height);
  {
    wxMemoryDC dc(free_bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(smallfont);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText("gjpqy.txt", 0, row.height);
  }
  const auto [free_top, free_bottom] = ink_rows(free_bitmap.ConvertToImage());
  smallfont = kept;
  list->Destroy();

  ASSERT_GE(free_top, 0) << "nothing was drawn";
  // The font's ink alone is taller than the screen's share of a row...
  EXPECT_GT(free_bottom - free_top + 1, truncated(h, 0.028));
  // ...and the row holds all of it: a row too short cuts the ink at its
  // edges (the descenders first), and the drawn ink is shorter.
  EXPECT_EQ(bottom - top, free_bottom - free_top)
      << "row " << row.height << " px, ink " << top << ".." << bottom;
}

}  // namespace
