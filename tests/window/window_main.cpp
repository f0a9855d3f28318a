// Runs the window tests inside a real wx application on the X display.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/stdpaths.h>

#include <gtest/gtest.h>

#include "screen.h"
#include "test_support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Remembered choices go to a folder of the tests' own, never into the
  // user's settings; set before wx first asks where they are.
  const test::TempDir settings;
  test::set_env("XDG_CONFIG_HOME", settings.utf8());
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    fprintf(stderr, "window_tests: cannot open the display\n");
    return 1;
  }
  // As the program names and places its settings.
  wxTheApp->SetAppName("sorvika");
  wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
  wxTheApp->CallOnInit();
  measure_screen();
  const int result = RUN_ALL_TESTS();
  wxEntryCleanup();
  return result;
}
