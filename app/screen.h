// Screen metrics and fonts, measured once at start-up. Every window and
// font size of the program is a fraction of `w` or `h`.
#pragma once

#include <wx/font.h>

extern int w;  // primary display width, pixels
extern int h;  // primary display height, pixels
extern wxFont globalfont;  // the preview's font
extern wxFont smallfont;   // the file lists' font

// dimension × fraction, computed in double and cut toward zero
// (1080 × 0.92 = 993.6 gives 993).
int truncated(int dimension, double fraction);

// Reads the display size and makes the fonts. Needs the application
// object; must run before any window is made.
void measure_screen();
