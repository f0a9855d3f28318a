// Drives the real window on Windows (under Wine in tests): chooses files
// through the page's file-chooser seam, previews the first, tags them in
// one mode, and previews the first output. It reports what it saw to files
// in OUT_DIR and waits at two points for the caller to take a screenshot:
//   window_drive OUT_DIR MODE_INDEX FILE...
// At each point it writes OUT_DIR/<step>.ready and goes on once
// OUT_DIR/<step>.shot exists (or after a minute).
//
//   window_drive OUT_DIR --removed FILE MISSING
// Chooses FILE and the missing name MISSING, reports the chosen names and
// the status line (chosen.txt, chosen-status.txt), then removes FILE,
// presses OK and reports the status line (removed-status.txt).
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "annotator.h"
#include "my_frame.h"
#include "fs/paths.h"
#include "screen.h"

namespace {

void pump(int rounds = 1) {
  for (int i = 0; i < rounds; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
    wxMilliSleep(10);
  }
}

bool pump_until(const std::function<bool()>& done, double seconds) {
  const wxLongLong deadline =
      wxGetLocalTimeMillis() + static_cast<long>(seconds * 1000);
  while (!done()) {
    if (wxGetLocalTimeMillis() > deadline) return false;
    pump();
  }
  return true;
}

void send(wxWindow* control, wxEventType type, int selection = -1) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  event.SetInt(selection);
  control->ProcessWindowEvent(event);
  pump(5);
}

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// Lets the caller look at the screen, then goes on.
void checkpoint(const std::filesystem::path& out, const std::string& step) {
  pump(20);
  write_text(out / (step + ".ready"), "");
  pump_until([&] { return std::filesystem::exists(out / (step + ".shot")); },
             60);
}

std::string listed_names(const MyListBox& list) {
  std::string listed;
  for (size_t i = 0; i < list.GetItemCount(); ++i) {
    listed += list._getItemText(i) + "\n";
  }
  return listed;
}

// A choice with a missing name, then a run over a chosen file that was
// removed meanwhile.
int drive_removed(const std::filesystem::path& out, const std::string& file,
                  const std::string& missing) {
  wxEventLoop loop;
  wxEventLoopActivator activate(&loop);
  measure_screen();
  auto* frame = new MyFrame();
  Annotator* page = frame->tab1;
  pump(20);
  page->set_file_chooser([&](wxWindow*) {
    return std::vector<std::string>{file, missing};
  });
  send(page->openfiles, wxEVT_BUTTON);
  write_text(out / "chosen.txt", listed_names(*page->source));
  write_text(out / "chosen-status.txt", utf8(page->info->GetLabel()) + "\n");

  std::error_code ec;
  std::filesystem::remove(sorvika::path_from_utf8(file), ec);
  page->set_error_reporter([](wxWindow*, const std::string&) {});
  send(page->tag_button, wxEVT_BUTTON);
  const bool ended = pump_until([&] { return !page->running(); }, 60);
  pump(5);
  write_text(out / "removed-status.txt", utf8(page->info->GetLabel()) + "\n");

  frame->Destroy();
  pump(5);
  wxEntryCleanup();
  return ended ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  wxApp::SetInstance(new wxApp());
  int wx_argc = 1;  // the rest are ours, not the toolkit's
  if (!wxEntryStart(wx_argc, argv)) return 1;
  wxTheApp->CallOnInit();
  // Our arguments, wide, so that Japanese paths survive.
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) {
      args.push_back(sorvika::path_to_utf8(std::filesystem::path(wide[i])));
    }
    LocalFree(wide);
  }
  if (argc < 4 || args.size() < 4) {
    std::fprintf(stderr,
                 "usage: window_drive OUT_DIR MODE_INDEX FILE...\n"
                 "       window_drive OUT_DIR --removed FILE MISSING\n");
    return 2;
  }
  const std::filesystem::path out = sorvika::path_from_utf8(args[1]);
  if (args[2] == "--removed" && args.size() == 5) {
    return drive_removed(out, args[3], args[4]);
  }
  const int mode = std::stoi(args[2]);
  const std::vector<std::string> files(args.begin() + 3, args.end());

  // An active loop, so that yielding dispatches the window's messages
  // (paints included) as the program's own main loop would.
  wxEventLoop loop;
  wxEventLoopActivator activate(&loop);
  measure_screen();
  auto* frame = new MyFrame();
  Annotator* page = frame->tab1;
  pump(20);
  const wxRect r = frame->GetRect();
  write_text(out / "frame.txt",
             "screen " + std::to_string(w) + "x" + std::to_string(h) +
                 "\nframe " + std::to_string(r.width) + "x" +
                 std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                 std::to_string(r.y) + "\ntitle " + utf8(frame->GetTitle()) +
                 "\n");

  page->set_file_chooser([&](wxWindow*) { return files; });
  send(page->openfiles, wxEVT_BUTTON);
  write_text(out / "preview.txt", utf8(page->prompt->GetValue()));
  checkpoint(out, "preview");

  page->type->SetSelection(mode);
  send(page->tag_button, wxEVT_BUTTON);
  const bool done = pump_until(
      [&] { return page->info->GetLabel() == "Tagging complete."; }, 300);
  // The run's own word, before a preview of a long output adds its note.
  write_text(out / "status.txt", utf8(page->info->GetLabel()) + "\n");
  if (page->target->GetItemCount() > 0) {
    page->target->SetSelection(0);
    send(page->target, wxEVT_LISTBOX, 0);
  }
  std::string listed;
  for (size_t i = 0; i < page->target->GetItemCount(); ++i) {
    listed += page->target->_getItemText(i) + "\n";
  }
  write_text(out / "outputs.txt", listed);
  write_text(out / "tagged-preview.txt", utf8(page->prompt->GetValue()));
  checkpoint(out, "tagged");

  frame->Destroy();
  pump(5);
  wxEntryCleanup();
  return done ? 0 : 1;
}
