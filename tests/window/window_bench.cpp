// Times the window's run as a person starts it: files chosen through the
// page's file-chooser seam, OK pressed, and the clock stopped when the run
// has ended (every output is then in place and no temporary file is left).
// Ten runs in one open window, so that a window that slows down with use
// shows it. Prints one line per run: "run N: MS ms".
//   window_bench MODE_INDEX FILE...
// Or, with "stop MS" or "close MS" first, one run that is stopped (Stop
// clicked) or closed (the window's close) MS ms after OK, and how long
// that took: for Stop until the run has ended; for close how long the GUI
// thread was held, and how long until the window was gone for good.
// Or "preview FILE [BYTES]": how long choosing FILE holds the GUI thread
// until its preview is laid out, and the status line then; BYTES sets the
// preview's limit.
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
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "preview") {
    wxApp::SetInstance(new wxApp());
    int wx_argc = 1;
    if (!wxEntryStart(wx_argc, argv)) return 1;
    wxTheApp->CallOnInit();
    measure_screen();
    auto* frame = new MyFrame();
    Annotator* page = frame->tab1;
    for (int i = 0; i < 50; ++i) {
      wxTheApp->ProcessPendingEvents();
      wxYield();
    }
    const std::vector<std::string> files{argv[2]};
    if (argc == 4) {
      sorvika::PreviewLimits limits;
      limits.bytes = std::stoul(argv[3]);
      page->set_preview_limits(limits);
    }
    page->set_file_chooser([&](wxWindow*) { return files; });
    const wxLongLong start = wxGetLocalTimeMillis();
    wxCommandEvent choose(wxEVT_BUTTON, page->openfiles->GetId());
    choose.SetEventObject(page->openfiles);
    page->openfiles->ProcessWindowEvent(choose);
    // Layout happens when the control is next drawn: let it happen.
    page->prompt->Update();
    wxTheApp->ProcessPendingEvents();
    wxYield();
    const wxLongLong ms = wxGetLocalTimeMillis() - start;
    std::printf("preview: %lld ms, %zu characters shown (%s)\n",
                static_cast<long long>(ms.GetValue()),
                static_cast<std::size_t>(page->prompt->GetLastPosition()),
                page->info->GetLabel().utf8_string().c_str());
    std::fflush(stdout);
    frame->Destroy();
    for (int i = 0; i < 5; ++i) wxYield();
    wxEntryCleanup();
    return 0;
  }
  std::string action;  // "", "stop" or "close"
  long after_ms = 0;
  int first = 1;
  if (argc > 1 && (std::string(argv[1]) == "stop" || std::string(argv[1]) == "close")) {
    if (argc < 3) return 2;
    action = argv[1];
    after_ms = std::stol(argv[2]);
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr,
                 "usage: window_bench [stop MS | close MS] MODE_INDEX FILE...\n");
    return 2;
  }
  const int mode = std::stoi(argv[first]);
  const std::vector<std::string> files(argv + first + 1, argv + argc);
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
  if (!action.empty()) {
    // The preview of a file of one huge line takes GTK long to lay out on
    // the GUI thread, which would be timed here as Stop's or close's delay:
    // empty it, so that only the run is timed.
    page->prompt->Clear();
    for (int i = 0; i < 50; ++i) pump();
    bool gone = false;
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == frame) gone = true;
      e.Skip();
    });
    wxCommandEvent ok(wxEVT_BUTTON, page->tag_button->GetId());
    ok.SetEventObject(page->tag_button);
    page->tag_button->ProcessWindowEvent(ok);
    const wxLongLong started = wxGetLocalTimeMillis();
    while (page->running() && wxGetLocalTimeMillis() - started < after_ms) {
      pump();
      wxMilliSleep(10);
    }
    if (!page->running()) {
      std::printf("%s: the run over %zu files ended after %lld ms (%s)\n",
                  action.c_str(), static_cast<std::size_t>(page->source->GetItemCount()),
                  static_cast<long long>((wxGetLocalTimeMillis() - started).GetValue()),
                  page->info->GetLabel().utf8_string().c_str());
      frame->Destroy();
      for (int i = 0; i < 5; ++i) pump();
      wxEntryCleanup();
      return 1;
    }
    const wxLongLong asked = wxGetLocalTimeMillis();
    if (action == "stop") {
      wxCommandEvent stop(wxEVT_BUTTON, page->tag_button->GetId());
      stop.SetEventObject(page->tag_button);
      page->tag_button->ProcessWindowEvent(stop);
      while (page->running()) {
        pump();
        wxMilliSleep(10);
      }
      for (int i = 0; i < 5; ++i) pump();
      std::printf("stop: run ended %lld ms after Stop (%s)\n",
                  static_cast<long long>((wxGetLocalTimeMillis() - asked).GetValue()),
                  page->info->GetLabel().utf8_string().c_str());
      frame->Destroy();
    } else {
      frame->Close();
      const wxLongLong held = wxGetLocalTimeMillis() - asked;
      const bool hidden = !frame->IsShown();
      while (!gone) {
        pump();
        wxMilliSleep(10);
      }
      std::printf("close: GUI thread held %lld ms, window %s at once, gone "
                  "for good after %lld ms\n",
                  static_cast<long long>(held.GetValue()),
                  hidden ? "hidden" : "still shown",
                  static_cast<long long>((wxGetLocalTimeMillis() - asked).GetValue()));
    }
    std::fflush(stdout);
    for (int i = 0; i < 5; ++i) pump();
    wxEntryCleanup();
    return 0;
  }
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
