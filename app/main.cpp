// Start-up: the application object, the screen's metrics and fonts, the
// main window, then the event loop until the window is closed.
#include <wx/app.h>

#include <csignal>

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
    new MyFrame();
    return true;
  }
};

wxIMPLEMENT_APP(SorvikaApp);
