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

namespace {

void pump(int times = 1) {
  for (int i = 0; i < times; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
  }
}

// wx started as the program starts it, and its window made and laid out;
// nullptr when wx cannot start.
MyFrame* open_window(char** argv) {
  wxApp::SetInstance(new wxApp());
  int wx_argc = 1;
  if (!wxEntryStart(wx_argc, argv)) return nullptr;
  wxTheApp->CallOnInit();
  measure_screen();
  auto* frame = new MyFrame();
  pump(50);
  return frame;
}

// `frame` is null when the window has already gone.
int close_window(MyFrame* frame, int status) {
  if (frame != nullptr) frame->Destroy();
  pump(5);
  wxEntryCleanup();
  return status;
}

void click(wxWindow* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

// Looks in now and then, as an idle event loop would, rather than spinning
// beside the run's workers.
template <typename Done>
void wait_until(Done done) {
  while (!done()) {
    pump();
    wxMilliSleep(10);
  }
}

std::string status_of(const Annotator& page) { return page.info->GetLabel().utf8_string(); }

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "preview") {
    MyFrame* frame = open_window(argv);
    if (frame == nullptr) return 1;
    Annotator* page = frame->tab1;
    const std::vector<std::string> files{argv[2]};
    if (argc == 4) {
      sorvika::PreviewLimits limits;
      limits.bytes = std::stoul(argv[3]);
      page->set_preview_limits(limits);
    }
    page->set_file_chooser([&](wxWindow*) { return files; });
    const wxLongLong start = wxGetLocalTimeMillis();
    click(page->openfiles);
    // Layout happens when the control is next drawn: let it happen.
    page->prompt->Update();
    pump();
    const wxLongLong ms = wxGetLocalTimeMillis() - start;
    std::printf("preview: %lld ms, %zu characters shown (%s)\n",
                static_cast<long long>(ms.GetValue()),
                static_cast<std::size_t>(page->prompt->GetLastPosition()),
                status_of(*page).c_str());
    std::fflush(stdout);
    return close_window(frame, 0);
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
  MyFrame* frame = open_window(argv);
  if (frame == nullptr) return 1;
  Annotator* page = frame->tab1;
  page->set_file_chooser([&](wxWindow*) { return files; });
  page->set_error_reporter([](wxWindow*, const std::string& message) {
    std::fprintf(stderr, "window_bench: %s\n", message.c_str());
  });
  click(page->openfiles);
  page->type->SetSelection(mode);
  if (!action.empty()) {
    // The preview of a file of one huge line takes GTK long to lay out on
    // the GUI thread, which would be timed here as Stop's or close's delay:
    // empty it, so that only the run is timed.
    page->prompt->Clear();
    pump(50);
    bool gone = false;
    frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == frame) gone = true;
      e.Skip();
    });
    click(page->tag_button);
    const wxLongLong started = wxGetLocalTimeMillis();
    wait_until([&] {
      return !page->running() || wxGetLocalTimeMillis() - started >= after_ms;
    });
    if (!page->running()) {
      std::printf("%s: the run over %zu files ended after %lld ms (%s)\n",
                  action.c_str(), static_cast<std::size_t>(page->source->GetItemCount()),
                  static_cast<long long>((wxGetLocalTimeMillis() - started).GetValue()),
                  status_of(*page).c_str());
      return close_window(frame, 1);
    }
    const wxLongLong asked = wxGetLocalTimeMillis();
    if (action == "stop") {
      click(page->tag_button);
      wait_until([&] { return !page->running(); });
      pump(5);
      std::printf("stop: run ended %lld ms after Stop (%s)\n",
                  static_cast<long long>((wxGetLocalTimeMillis() - asked).GetValue()),
                  status_of(*page).c_str());
    } else {
      frame->Close();
      const wxLongLong held = wxGetLocalTimeMillis() - asked;
      const bool hidden = !frame->IsShown();
      wait_until([&] { return gone; });
      std::printf("close: GUI thread held %lld ms, window %s at once, gone "
                  "for good after %lld ms\n",
                  static_cast<long long>(held.GetValue()),
                  hidden ? "hidden" : "still shown",
                  static_cast<long long>((wxGetLocalTimeMillis() - asked).GetValue()));
      frame = nullptr;
    }
    std::fflush(stdout);
    return close_window(frame, 0);
  }
  int status = 0;
  for (int run = 1; run <= 10; ++run) {
    const wxLongLong start = wxGetLocalTimeMillis();
    click(page->tag_button);
    wait_until([&] { return !page->running(); });
    const wxLongLong ms = wxGetLocalTimeMillis() - start;
    std::printf("run %d: %lld ms (%s)\n", run, static_cast<long long>(ms.GetValue()),
                status_of(*page).c_str());
    std::fflush(stdout);
    if (status_of(*page) != "Tagging complete.") status = 1;
  }
  return close_window(frame, status);
}
