// Times the window's run as a person starts it: files chosen through the
// page's file-chooser seam, OK pressed, and the clock stopped when the run
// has ended (every output is then in place and no temporary file is left).
// Ten runs in one open window, so that a window that slows down with use
// shows it. Prints one line per run: "run N: MS ms".
//   window_bench MODE_INDEX FILE...
#include <wx/app.h>
#include <wx/init.h>
#include <wx/time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "annotator.h"
#include "my_frame.h"
#include "screen.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_bench MODE_INDEX FILE...\n");
    return 2;
  }
  const int mode = std::stoi(argv[1]);
  const std::vector<std::string> files(argv + 2, argv + argc);
  wxApp::SetInstance(new wxApp());
  int wx_argc = 1;
  if (!wxEntryStart(wx_argc, argv)) return 1;
  wxTheApp->CallOnInit();
  measure_screen();
  auto* frame = new MyFrame();
  Annotator* page = frame->tab1;
  auto pump = [] {
    wxTheApp->ProcessPendingEvents();
    wxYield();
  };
  for (int i = 0; i < 50; ++i) pump();
  page->set_file_chooser([&](wxWindow*) { return files; });
  page->set_error_reporter([](wxWindow*, const std::string& message) {
    std::fprintf(stderr, "window_bench: %s\n", message.c_str());
  });
  wxCommandEvent choose(wxEVT_BUTTON, page->openfiles->GetId());
  choose.SetEventObject(page->openfiles);
  page->openfiles->ProcessWindowEvent(choose);
  page->type->SetSelection(mode);
  int status = 0;
  for (int run = 1; run <= 10; ++run) {
    const wxLongLong start = wxGetLocalTimeMillis();
    wxCommandEvent ok(wxEVT_BUTTON, page->tag_button->GetId());
    ok.SetEventObject(page->tag_button);
    page->tag_button->ProcessWindowEvent(ok);
    // Look in now and then, as an idle event loop would, rather than
    // spinning beside the run's workers.
    while (page->running()) {
      pump();
      wxMilliSleep(10);
    }
    const wxLongLong ms = wxGetLocalTimeMillis() - start;
    std::printf("run %d: %lld ms (%s)\n", run, static_cast<long long>(ms.GetValue()),
                page->info->GetLabel().utf8_string().c_str());
    std::fflush(stdout);
    if (page->info->GetLabel() != "Tagging complete.") status = 1;
  }
  frame->Destroy();
  for (int i = 0; i < 5; ++i) pump();
  wxEntryCleanup();
  return status;
}
