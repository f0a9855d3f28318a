// The About page: product, credit and citation lines.
#pragma once

#include <wx/panel.h>
#include <wx/stattext.h>

#include <string>

class About : public wxPanel {
 public:
  explicit About(wxWindow* parent);
  // Names the dictionary in `dicdir` (UTF-8), "" for the one found.
  void show_dictionary(const std::string& dicdir);

  wxStaticText* info;
};

#include <filesystem>

// The page's text, four empty lines first, naming `dictionary` (by
// default the one a run uses) and its licence.
wxString about_text(const std::filesystem::path& dictionary = {});
