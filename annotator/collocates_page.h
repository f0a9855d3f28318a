// The Collocates page: the words that keep company with a node word in the
// files chosen on the working page, as sorvika-collocates finds them: the
// node, the window, the columns a collocate is told by, words skipped and
// the least count; the list sorted by a click on a measure, and saved.
#pragma once

#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "table_page.h"

class CollocatesPage : public TablePage {
 public:
  CollocatesPage(wxWindow* parent, Annotator* annotator);

  wxTextCtrl* node;      // one word condition, as the command's NODE
  wxTextCtrl* window;    // L,R: words before and after
  wxSpinCtrl* min_count;
  wxTextCtrl* columns_field;
  wxTextCtrl* skip_field;

 private:
  void start_click();
};
