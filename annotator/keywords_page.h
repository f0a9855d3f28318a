// The Keywords page: what sets the files chosen on the working page apart
// from a reference, as sorvika-keywords finds it: reference files (or a
// folder of them) counted as the target is, or a count table; the columns,
// words skipped and the least count; the list sorted by a click on a
// measure, and saved.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "table_page.h"

// Chooses the reference: files or a count table, as paths joined by "; ".
using ReferenceChooser = std::function<std::optional<std::string>(wxWindow* parent)>;

class KeywordsPage : public TablePage {
 public:
  KeywordsPage(wxWindow* parent, Annotator* annotator);
  void set_reference_chooser(ReferenceChooser chooser) { chooser_ = std::move(chooser); }

  // Files and folders of text, or one count table (.csv), joined by "; ".
  wxTextCtrl* reference;
  wxButton* reference_button;
  wxTextCtrl* columns_field;
  wxTextCtrl* skip_field;
  wxSpinCtrl* min_count;

 private:
  void start_click();
  ReferenceChooser chooser_;
};
