// The main window, the annotator page and the preview, in a real X server.
#include <wx/arrstr.h>
#include <wx/config.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/filefn.h>
#include <wx/notebook.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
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
#include "collocates_page.h"
#include "keywords_page.h"
#include "options_page.h"
#include "sorvika_version.h"
#include "errors.h"
#include "test_support.h"
#include "concordance_page.h"
#include "counts_page.h"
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
      {"/var/lib/mecab/dic/unidic",
       "Dictionary in use: UniDic 3.1.1 (contemporary written), in /var/lib/mecab/dic/unidic,",
       "triple licence: BSD, GPL or LGPL"},
      {"/var/lib/mecab/dic/ipadic-utf8", "Dictionary in use: IPADIC 2.7.0, in ", "under its own licence"},
      {"/var/lib/mecab/dic/juman-utf8", "Dictionary in use: JUMANDIC 7.0, in ", "under the BSD licence"},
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
  EXPECT_EQ(frame->GetTitle(), "Sorvika " SORVIKA_VERSION);

  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "x").string(),
                                  dir.write("b.txt", "y").string()});
  EXPECT_EQ(page->source->GetItemRect(0).height, e->row);
  EXPECT_EQ(page->source->GetItemRect(1).y, e->row);
}

TEST_F(WindowTest, ShowsTheAnnotatorPageFirstThenOptionsTheAnalysesAndAbout) {
  const std::vector<std::pair<std::string, wxWindow*>> pages = {
      {"Sorvika", frame->tab1},
      {"Options", frame->options},
      {"Counts", frame->counts},
      {"Concordance", frame->concordance},
      {"Collocates", frame->collocates},
      {"Keywords", frame->keywords},
      {"About", frame->tab2}};
  ASSERT_EQ(frame->notebook->GetPageCount(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(frame->notebook->GetPageText(i), pages[i].first);
    EXPECT_EQ(frame->notebook->GetPage(i), pages[i].second) << pages[i].first;
  }
  EXPECT_EQ(frame->notebook->GetSelection(), 0);
  EXPECT_EQ(frame->notebook->GetParent()->GetBackgroundColour(),
            wxColour(225, 229, 236));
  EXPECT_TRUE(frame->IsShown());
  EXPECT_TRUE(frame->tab2->info->GetLabel().StartsWith(
      "\n\n\n\nSorvika, Japanese annotation tool for Windows " SORVIKA_VERSION ".\n"));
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

// Tab follows the screen: Files, the mode chooser (one stop), OK, the
// source list, the target list, the preview; Shift+Tab goes back.
// Ctrl+Tab and Ctrl+PgDn change pages, with Shift or PgUp back.
TEST_F(WindowTest, KeyboardTabFollowsTheScreenAndCtrlKeysChangePages) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫").string()});
  const std::vector<wxWindow*> order = {page->openfiles, page->type,
                                        page->tag_button, page->source,
                                        page->target, page->prompt};
  EXPECT_EQ(page->tab_order(), order);
  page->openfiles->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == page->openfiles; }));
  wxUIActionSimulator sim;
  auto press_until = [&](int key, int modifiers, wxWindow* expected) {
    sim.Char(key, modifiers);
    return pump_until([&] { return wxWindow::FindFocus() == expected; });
  };
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_TRUE(press_until(WXK_TAB, wxMOD_NONE, order[i])) << "Tab to stop " << i;
  }
  for (std::size_t i = order.size() - 1; i-- > 0;) {
    EXPECT_TRUE(press_until(WXK_TAB, wxMOD_SHIFT, order[i])) << "Shift+Tab to stop " << i;
  }

  auto change_page = [&](int key, int modifiers, int expected) {
    sim.Char(key, modifiers);
    return pump_until([&] { return frame->notebook->GetSelection() == expected; });
  };
  EXPECT_TRUE(change_page(WXK_TAB, wxMOD_CONTROL, 1));
  EXPECT_TRUE(change_page(WXK_PAGEDOWN, wxMOD_CONTROL, 2));
  EXPECT_TRUE(change_page(WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT, 1));
  EXPECT_TRUE(change_page(WXK_PAGEUP, wxMOD_CONTROL, 0));
}

// The focused list marks its current row; without the focus, no mark.
TEST_F(WindowTest, TheFocusedListMarksItsRow) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫").string()});
  pump();
  auto row_pixels = [&] {
    const wxRect rect = page->source->GetItemRect(0);
    wxClientDC dc(page->source);
    wxBitmap bitmap(rect.width, rect.height);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, rect.width, rect.height, &dc, rect.x, rect.y);
    memory.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    return std::vector<unsigned char>(image.GetData(),
                                      image.GetData() + 3 * rect.width * rect.height);
  };
  page->openfiles->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == page->openfiles; }));
  pump();
  const auto unfocused = row_pixels();
  page->source->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == page->source; }));
  pump();
  const auto focused = row_pixels();
  EXPECT_NE(focused, unfocused);
  page->openfiles->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == page->openfiles; }));
  pump();
  EXPECT_EQ(row_pixels(), unfocused);
}

// The mode chooser says what the modes do, one line each, except while a
// layout is what OK writes.
TEST_F(WindowTest, TheModeChoosersTooltipSaysWhatTheModesDo) {
  auto tip = [&] {
    wxToolTip* t = page->type->GetToolTip();
    return t ? t->GetTip().utf8_string() : std::string();
  };
  const std::string modes = tip();
  const std::size_t line_end = modes.find('\n');
  ASSERT_NE(line_end, std::string::npos) << modes;
  EXPECT_TRUE(modes.starts_with("分词: ")) << modes;
  EXPECT_TRUE(modes.substr(line_end + 1).starts_with("标注N: ")) << modes;
  EXPECT_EQ(modes.find('\n', line_end + 1), std::string::npos) << modes;
  page->set_layout(sorvika::Layout{}, true);
  EXPECT_EQ(tip(), "OK writes the layout chosen on the Options page");
  page->set_layout(sorvika::Layout{}, false);
  EXPECT_EQ(tip(), modes);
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
  click_row(page->source, 1, test::Row::unreadable);
  EXPECT_EQ(preview(), "first\r\n");
  // The highlight stays with the file shown, and the status line says why.
  EXPECT_EQ(page->source->GetSelection(), 0);
  EXPECT_EQ(status(), sorvika::in_quotes(b.string()) + " no longer exists.");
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
  click_row(page->source, 1, test::Row::unreadable);
  EXPECT_EQ(page->source->GetSelection(), 0);  // back to the file shown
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

// Exactly one list has a highlighted row, and the preview shows its file:
// after a run, the output of the input previewed; after a click, the row
// clicked; an output gone since is said, and the highlight stays with the
// file shown.
TEST_F(WindowTest, TheListsAndThePreviewStayInStep) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫").string(),
                                  dir.write("b.txt", "犬").string()});
  click_row(page->source, 1);
  page->type->SetSelection(1);  // 标注1
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(page->source->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(page->target->GetSelection(), 1);
  EXPECT_EQ(preview(), "犬_名詞\r\n");

  click_row(page->source, 0);
  EXPECT_EQ(page->target->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(preview(), "猫\r\n");
  click_row(page->target, 0);
  EXPECT_EQ(page->source->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(preview(), "猫_名詞\r\n");

  std::filesystem::remove(dir / "b_TAG.txt");
  click_row(page->target, 1, test::Row::unreadable);
  EXPECT_EQ(status(), sorvika::in_quotes((dir / "b_TAG.txt").string()) + " no longer exists.");
  EXPECT_EQ(page->target->GetSelection(), 0);
  EXPECT_EQ(page->source->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(preview(), "猫_名詞\r\n");

  // A new choice highlights and shows its first file only.
  choose(std::vector<std::string>{(dir / "b.txt").string()});
  EXPECT_EQ(page->source->GetSelection(), 0);
  EXPECT_EQ(page->target->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(preview(), "犬\r\n");
}

// The note that only the beginning is shown goes with the preview: after
// a run the status line tells the run's outcome, and an output shown
// whole has no note.
TEST_F(WindowTest, TheOnlyTheBeginningNoteOnlyWhereTrue) {
  test::TempDir dir;
  page->set_preview_limits({30, 1000});
  choose(std::vector<std::string>{dir.write("big.txt", "猫\n犬\n鳥\n魚\n猫\n犬\n鳥\n魚\n猫\n犬\n").string(),
                                  dir.write("small.txt", "猫").string()});
  EXPECT_NE(status().find("Only the beginning"), std::string::npos) << status();
  page->type->SetSelection(1);  // 标注1
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(page->target->GetSelection(), 0);  // big_TAG.txt, cut too
  click_row(page->target, 1);
  EXPECT_EQ(preview(), "猫_名詞\r\n");
  EXPECT_EQ(status(), "Tagging complete.");
  click_row(page->target, 0);
  EXPECT_NE(status().find("Only the beginning"), std::string::npos) << status();
  click_row(page->target, 1);
  EXPECT_EQ(status(), "");
}

// The Files dialog and the words dialog open in the folder last chosen
// from, kept in the settings file between starts, while it exists.
TEST_F(WindowTest, DialogsOpenInTheFolderLastUsedKeptBetweenStarts) {
  const char* home = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(home, nullptr);
  const std::filesystem::path settings = std::filesystem::path(home) / "sorvika.conf";
  {
    test::TempDir dir;
    choose(std::vector<std::string>{dir.write("a.txt", "猫").string()});
    EXPECT_EQ(dialog_folder(), dir.utf8());
    // As the next start finds it: read again from the file.
    delete wxConfigBase::Set(nullptr);
    EXPECT_EQ(dialog_folder(), dir.utf8());
    EXPECT_NE(test::read_bytes(settings).find(dir.utf8()), std::string::npos);
  }
  EXPECT_EQ(dialog_folder(), "");  // the folder is gone
}

TEST_F(WindowTest, DoubleClickBelowTheRowsOfAnUnselectedListIsIgnored) {
  test::TempDir dir;
  choose(std::vector<std::string>{dir.write("a.txt", "猫").string()});
  page->type->SetSelection(1);  // 标注1
  tag_and_wait();  // the target list lists a_TAG.txt
  ASSERT_EQ(names(page->target), (std::vector<std::string>{"a_TAG.txt"}));
  click_row(page->source, 0);  // the target list is left unselected
  ASSERT_EQ(page->target->GetSelection(), wxNOT_FOUND);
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

// A name too long for its row keeps its end: the output's "_TAG" and
// extension (else the extension), then as much of the end as fits. Here
// every character is 10 pixels wide.
TEST(FitName, KeepsTheEndOfANameTooLongForItsRow) {
  const auto width_of = [](const std::string& text) {
    int characters = 0;
    for (const unsigned char c : text) characters += (c & 0xC0) != 0x80;
    return 10 * characters;
  };
  const struct {
    const char* name;
    int width;
    const char* shown;
  } cases[] = {
      {"a_TAG.txt", 90, "a_TAG.txt"},
      {"a_TAG.txt", 500, "a_TAG.txt"},
      {"ch01_概論とその他_TAG.csv", 190, "ch01_概論とその他_TAG.csv"},
      {"ch01_概論とその他_TAG.csv", 180, "ch01_概論とそ…_TAG.csv"},
      {"ch01_概論とその他_TAG.csv", 159, "ch01_概…_TAG.csv"},
      {"ch01_概論とその他_TAG.csv", 100, "c…_TAG.csv"},
      {"ch01_概論とその他_TAG.csv", 90, "…_TAG.csv"},
      {"ch01_概論とその他_TAG.csv", 50, "….csv"},
      {"ch01_概論とその他_TAG.csv", 5, "…"},
      {"長い名前のファイル.txt", 80, "長い名….txt"},
      {"abcdefghij", 50, "…ghij"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.width));
    EXPECT_EQ(fit_name(c.name, c.width, width_of), c.shown);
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
  // Wide enough for the whole name: its height is what is looked at.
  const wxRect row(0, 0, 2000, list->GetItemRect(0).height);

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

// A drawn row shows the shortened name, its end in sight, and a row wide
// enough the whole name.
TEST_F(WindowTest, ALongNameIsDrawnWithItsEndInSight) {
  auto* list = new DrawnList(page, wxID_ANY);
  const std::string name = "ch01_概論とその他の長い名前のファイル_TAG.csv";
  list->SetListData({name});
  list->SetItemCount(1);
  list->SetForegroundColour(*wxBLACK);
  const int height = list->GetItemRect(0).height;
  auto draw = [&](int width, const std::string* text) {
    wxBitmap bitmap(width, height);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxRect row(0, 0, width, height);
    if (text == nullptr) {
      list->OnDrawItem(dc, row, 0);
    } else {
      dc.SetFont(smallfont);
      dc.SetTextForeground(*wxBLACK);
      dc.DrawLabel(wxString::FromUTF8(*text), row, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    }
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
  };
  auto same = [](const wxImage& a, const wxImage& b) {
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(),
                      b.GetData());
  };
  wxMemoryDC measuring;
  measuring.SetFont(smallfont);
  const int whole_width = measuring.GetTextExtent(wxString::FromUTF8(name)).x;
  const int narrow = whole_width / 2;
  const std::string shortened = fit_name(name, narrow, [&](const std::string& text) {
    return measuring.GetTextExtent(wxString::FromUTF8(text)).x;
  });
  EXPECT_TRUE(shortened.ends_with("\u2026_TAG.csv")) << shortened;
  EXPECT_TRUE(shortened.starts_with("ch01_")) << shortened;
  EXPECT_TRUE(same(draw(narrow, nullptr), draw(narrow, &shortened)));
  EXPECT_FALSE(same(draw(narrow, nullptr), draw(narrow, &name)));
  EXPECT_TRUE(same(draw(whole_width + 20, nullptr), draw(whole_width + 20, &name)));
  list->Destroy();
}

}  // namespace
