// Start-up: the application object, the screen's metrics and fonts, the
// main window, then the event loop until the window is closed.
#include <wx/app.h>

#include <csignal>
#include <string>
#include <vector>

#include "annotator.h"

#include "my_frame.h"
#include "screen.h"

class SorvikaApp : public wxApp {
 public:
  bool OnInit() override {
#ifndef _WIN32
    // Past a file size limit (ulimit -f) an output's write fails and the
    // run says so, rather than the signal closing the window unseen.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    measure_screen();
    auto* frame = new MyFrame();
    // Files handed over on the command line (a file manager's %F, "Open
    // with", "Send to", a drop on the icon) are chosen as Files would.
    // wx's arguments are wide: on Windows they come from the wide command
    // line, so Japanese names arrive intact.
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) files.push_back(argv[i].utf8_string());
    if (!files.empty()) {
      frame->tab1->choose_handed_files(files, Annotator::HandedBy::start);
    }
    return true;
  }
};

wxIMPLEMENT_APP(SorvikaApp);
