// Runs the window tests inside a real wx application on the X display.
#include <wx/app.h>
#include <wx/init.h>

#include <gtest/gtest.h>

#include "screen.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    fprintf(stderr, "window_tests: cannot open the display\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  measure_screen();
  const int result = RUN_ALL_TESTS();
  wxEntryCleanup();
  return result;
}
