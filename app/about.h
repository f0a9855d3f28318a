// The About page: product, credit and citation lines.
#pragma once

#include <wx/panel.h>
#include <wx/stattext.h>

class About : public wxPanel {
 public:
  explicit About(wxWindow* parent);

  wxStaticText* info;
};

// The page's text, four empty lines first.
wxString about_text();
