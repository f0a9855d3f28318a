/*
 * Holds the display size and two fonts shared program-wide, all unset until measure_screen() runs.
 */
#include "screen.h"

#include <wx/gdicmn.h>

int w = 0;
int h = 0;
wxFont globalfont;
wxFont smallfont;

int truncated(int dimension, double fraction) {
  return static_cast<int>(dimension * fraction);
}

void measure_screen() {
  wxDisplaySize(&w, &h);
  // Needs h already read: 1080 gives 16 here (from 16.2).
  const int fontsize = truncated(h, 0.015);
  globalfont = wxFont(fontsize, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL,
                      wxFONTWEIGHT_NORMAL, false, "Arial");
  smallfont = wxFont(truncated(h, 0.013), wxFONTFAMILY_MODERN,
                     wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Arial");
}
