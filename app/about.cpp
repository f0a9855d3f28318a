#include "about.h"

wxString about_text() {
  return wxString::FromUTF8(
      "\n\n\n\n"
      "Sorvika, Japanese annotation tool for Windows 1.0.\n"
      "© 2026 the Sorvika developers. Words are analysed by MeCab with the "
      "UniDic dictionary.\n"
      "\n"
      "To cite: The Sorvika developers (2026). Sorvika 1.0: Japanese "
      "annotation tool for Windows [Computer software].");
}

About::About(wxWindow* parent) : wxPanel(parent) {
  // No sizer: the text keeps its natural size at the top-left corner.
  info = new wxStaticText(this, wxID_ANY, about_text());
}
