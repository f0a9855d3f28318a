// Makes the README's screenshots: the real window on an X display, with
// Japanese sample files chosen, previewed and tagged, and the Options page
// with a layout's sample, and the Counts and Concordance pages.
//   window_screenshot OUT_DIR [columns|study]   (those pictures only)
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <wx/notebook.h>

#include "annotator.h"
#include "collocates_page.h"
#include "columns_page.h"
#include "concordance_page.h"
#include "counts_page.h"
#include "keywords_page.h"
#include "my_frame.h"
#include "screen.h"
#include "test_support.h"

namespace {

void pump() {
  for (int i = 0; i < 30; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
    wxMilliSleep(10);
  }
}

void press(wxWindow* control, wxEventType type, int selection = -1) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  event.SetInt(selection);
  control->ProcessWindowEvent(event);
  pump();
}

// Reads the X server's own screen: what a person would see. (A screen DC
// under GTK 3 can return an outdated picture.)
bool capture(const wxFrame* frame, const std::filesystem::path& file) {
  const wxRect r = frame->GetRect();
  const std::string command =
      "xwd -root -silent | xwdtopnm 2>/dev/null | pnmcut -left " +
      std::to_string(r.x) + " -top " + std::to_string(r.y) + " -width " +
      std::to_string(r.width) + " -height " + std::to_string(r.height) +
      " | pnmtopng > '" + file.string() + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc == 3 ? argv[2] : "";
  if (argc < 2 || argc > 3 || !(only.empty() || only == "columns" || only == "study")) {
    std::fprintf(stderr, "usage: window_screenshot OUT_DIR [columns|study]\n");
    return 2;
  }
  const bool columns_only = !only.empty();
  const std::filesystem::path out = argv[1];
  wxApp::SetInstance(new wxApp());
  int wx_argc = 1;  // the arguments are ours, not the toolkit's
  if (!wxEntryStart(wx_argc, argv)) return 1;
  wxTheApp->CallOnInit();
  measure_screen();

  test::TempDir dir;
  const std::vector<std::string> paths = {
      dir.write("春の手紙.txt",
                "\u3000拝啓　春の日差しが心地よい季節になりました。\n"
                "\u3000先日は美味しいお菓子をありがとうございました。\n"
                "\u3000家族みんなでいただきました。\n\n"
                "\u3000また近いうちにお会いしましょう。\n")
          .string(),
      dir.write("日記.txt",
                "今日は朝から雨が降っていた。\n"
                "図書館で日本語の文法の本を二冊借りた。\n")
          .string(),
      dir.write("notes.txt", "形態素解析の練習。\n").string()};

  auto* frame = new MyFrame();
  Annotator* page = frame->tab1;
  page->set_file_chooser([&](wxWindow*) { return paths; });
  // A failure is printed, never left waiting in a message box.
  page->set_error_reporter([](wxWindow*, const std::string& message) {
    std::fprintf(stderr, "window_screenshot: %s\n", message.c_str());
  });
  pump();
  press(page->openfiles, wxEVT_BUTTON);
  page->source->SetSelection(1);
  press(page->source, wxEVT_LISTBOX, 1);
  bool ok = true;
  if (!columns_only) ok = capture(frame, out / "screenshot.png");

  // The Counts page: lemma and part of speech over the three files, per
  // file, punctuation and spaces skipped; then the Concordance page: nouns followed by の.
  if (only.empty() || only == "study") {
    CountsPage* counts = frame->counts;
    frame->notebook->SetSelection(
        static_cast<std::size_t>(frame->notebook->FindPage(counts)));
    counts->per_file->SetValue(true);
    counts->skip_field->SetValue(wxString::FromUTF8("pos=補助記号* pos=空白"));
    press(counts->start_button, wxEVT_BUTTON);
    while (counts->running()) pump();
    pump();
    ok = capture(frame, out / "screenshot-counts.png") && ok;
    ConcordancePage* concordance = frame->concordance;
    frame->notebook->SetSelection(
        static_cast<std::size_t>(frame->notebook->FindPage(concordance)));
    concordance->pattern->SetValue(wxString::FromUTF8("pos=名詞* pos=助詞*"));
    press(concordance->start_button, wxEVT_BUTTON);
    while (concordance->running()) pump();
    pump();
    ok = capture(frame, out / "screenshot-concordance.png") && ok;
    std::fprintf(stderr, "counts: %s\nconcordance: %s\n",
                 counts->status_text().c_str(), concordance->status_text().c_str());
    // The Collocates page: what keeps company with the particle を; the
    // Keywords page: the three files against a page of another kind.
    for (StudyPage* study : {static_cast<StudyPage*>(frame->collocates),
                             static_cast<StudyPage*>(frame->keywords)}) {
      study->set_error_reporter([](wxWindow*, const std::string& message) {
        std::fprintf(stderr, "window_screenshot: %s\n", message.c_str());
      });
    }
    CollocatesPage* collocates = frame->collocates;
    frame->notebook->SetSelection(
        static_cast<std::size_t>(frame->notebook->FindPage(collocates)));
    collocates->node->SetValue(wxString::FromUTF8("pos=助詞*"));
    collocates->window->SetValue("2,2");
    press(collocates->start_button, wxEVT_BUTTON);
    while (collocates->running()) pump();
    pump();
    ok = capture(frame, out / "screenshot-collocates.png") && ok;
    test::TempDir reference;
    reference.write("説明書.txt",
                    "設定ファイルを開いて、サーバーの名前を書き換えます。\n"
                    "パッケージを更新すると、新しい版のプログラムが入ります。\n"
                    "エラーが出たら、ログファイルを確かめてください。\n");
    KeywordsPage* keywords = frame->keywords;
    frame->notebook->SetSelection(
        static_cast<std::size_t>(frame->notebook->FindPage(keywords)));
    keywords->reference->SetValue(wxString::FromUTF8(reference.utf8()));
    press(keywords->start_button, wxEVT_BUTTON);
    while (keywords->running()) pump();
    pump();
    ok = capture(frame, out / "screenshot-keywords.png") && ok;
    std::fprintf(stderr, "collocates: %s\nkeywords: %s\n",
                 collocates->status_text().c_str(), keywords->status_text().c_str());
    frame->notebook->SetSelection(0);
    pump();
    if (only == "study") {
      frame->Destroy();
      pump();
      wxEntryCleanup();
      return ok ? 0 : 1;
    }
  }

  page->type->SetSelection(2);
  press(page->tag_button, wxEVT_BUTTON);
  while (page->running()) pump();
  page->target->SetSelection(1);
  press(page->target, wxEVT_LISTBOX, 1);
  if (!columns_only) ok = capture(frame, out / "screenshot-tagged.png") && ok;
  std::fprintf(stderr, "status: %s; outputs listed: %zu\n",
               page->info->GetLabel().utf8_str().data(),
               page->target->GetItemCount());

  // The Options page: the usual table, sampled from the previewed letter.
  page->source->SetSelection(2);  // 春の手紙.txt
  press(page->source, wxEVT_LISTBOX, 2);
  frame->notebook->SetSelection(1);
  ColumnsPage* columns = frame->columns;
  const auto& presets = columns->preset_list();
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].label == "A table of the usual fields") {
      columns->presets->SetSelection(static_cast<int>(i + 1));
      press(columns->presets, wxEVT_CHOICE, static_cast<int>(i + 1));
    }
  }
  while (columns->sample_pending()) pump();
  pump();
  ok = capture(frame, out / "screenshot-columns.png") && ok;
  // Back to the mode for the long run.
  columns->use_layout->SetValue(false);
  press(columns->use_layout, wxEVT_CHECKBOX, 0);
  frame->notebook->SetSelection(0);
  pump();
  if (columns_only) {
    frame->Destroy();
    pump();
    wxEntryCleanup();
    return ok ? 0 : 1;
  }

  // A long run (one big file) as it goes, then stopped.
  std::string big;
  const std::string lines =
      "吾輩は猫である。名前はまだ無い。\nどこで生れたかとんと見当がつかぬ。\n";
  while (big.size() < (60u << 20)) big += lines;
  const std::vector<std::string> long_run = {
      dir.write("長い小説.txt", big).string(), paths[1]};
  page->set_file_chooser([&](wxWindow*) { return long_run; });
  press(page->openfiles, wxEVT_BUTTON);
  press(page->tag_button, wxEVT_BUTTON);
  for (int i = 0; i < 10; ++i) pump();  // about three seconds into the run
  ok = capture(frame, out / "screenshot-running.png") && ok;
  press(page->tag_button, wxEVT_BUTTON);  // Stop
  while (page->running()) pump();
  pump();
  ok = capture(frame, out / "screenshot-stopped.png") && ok;
  std::fprintf(stderr, "after Stop: %s\n", page->info->GetLabel().utf8_str().data());

  frame->Destroy();
  pump();
  wxEntryCleanup();
  return ok ? 0 : 1;
}
