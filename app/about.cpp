#include "about.h"

#include <string>

#include "dict/dictionary.h"

wxString about_text() {
  std::string text(
      "\n\n\n\n"
      "Sorvika, Japanese annotation tool for Windows 1.0.\n"
      "© 2026 the Sorvika developers; free software under the BSD 3-Clause "
      "licence. Words are analysed by MeCab with the "
      "UniDic dictionary.\n"
      "\n"
      "To cite: The Sorvika developers (2026). Sorvika 1.0: Japanese "
      "annotation tool for Windows [Computer software].");
#ifndef _WIN32
  // Offered here once and quietly, never in the way: on Linux the stock
  // UniDic serves until the user makes the faster copy. (The Windows
  // package ships it renumbered.)
  const auto stock = sorvika::first_dictionary(sorvika::stock_unidic_candidates());
  if (!stock.empty() &&
      !sorvika::is_verified_copy_of(sorvika::renumbered_unidic_dir(), stock)) {
    text += "\n\nFaster analyses, same results: run \"sorvika-dic prepare\" once "
            "(a renumbered UniDic).";
  }
#endif
  return wxString::FromUTF8(text);
}

About::About(wxWindow* parent) : wxPanel(parent) {
  // No sizer: the text keeps its natural size at the top-left corner.
  info = new wxStaticText(this, wxID_ANY, about_text());
}
