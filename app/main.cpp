// Start-up: the application object, the screen's metrics and fonts, the
// main window, then the event loop until the window is closed.
#include <wx/app.h>

#include "my_frame.h"
#include "screen.h"

class SorvikaApp : public wxApp {
 public:
  bool OnInit() override {
    measure_screen();
    new MyFrame();
    return true;
  }
};

wxIMPLEMENT_APP(SorvikaApp);
