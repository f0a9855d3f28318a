// Start-up: the application object, the screen's metrics and fonts, the
// main window, then the event loop until the window is closed.
#include <wx/app.h>
#include <wx/stdpaths.h>

#include <csignal>
#include <string>
#include <vector>

#include "annotator.h"

#include "my_frame.h"
#include "screen.h"

namespace {

// main's own arguments, where they are bytes (not on Windows). File names
// there are bytes, UTF-8 by convention, whatever the locale says; wx would
// pass them through the locale's encoding, which under the C locale turns
// Japanese names into something else.
std::vector<std::string>& raw_arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace

class SorvikaApp : public wxApp {
 public:
  bool OnInit() override {
#ifndef _WIN32
    // Past a file size limit (ulimit -f) an output's write fails and the
    // run says so, rather than the signal closing the window unseen.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Remembered choices go where the platform keeps settings: the
    // registry on Windows, $XDG_CONFIG_HOME/sorvika.conf elsewhere (the
    // name is the program's; setting it here would change the window's
    // class, which the menu entry and the icon theme match).
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    measure_screen();
    auto* frame = new MyFrame();
    // Files handed over on the command line (a file manager's %F, "Open
    // with", "Send to", a drop on the icon) are chosen as Files would. On
    // Windows wx's arguments come from the wide command line, so Japanese
    // names arrive intact.
    std::vector<std::string> files;
    if (static_cast<int>(raw_arguments().size()) == argc) {
      files.assign(raw_arguments().begin() + 1, raw_arguments().end());
    } else {
      for (int i = 1; i < argc; ++i) files.push_back(argv[i].utf8_string());
    }
    if (!files.empty()) {
      frame->tab1->choose_handed_files(files, Annotator::HandedBy::start);
    }
    return true;
  }
};

#ifdef _WIN32
wxIMPLEMENT_APP(SorvikaApp);
#else
wxIMPLEMENT_APP_NO_MAIN(SorvikaApp);

int main(int argc, char** argv) {
  raw_arguments().assign(argv, argv + argc);
  // When GTK takes options of its own (--display...), the counts differ and
  // wx's arguments are used instead.
  return wxEntry(argc, argv);
}
#endif
