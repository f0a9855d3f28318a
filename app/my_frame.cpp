#include "my_frame.h"

#include <wx/artprov.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "about.h"
#include "annotator.h"
#include "collocates_page.h"
#include "columns_page.h"
#include "concordance_page.h"
#include "counts_page.h"
#include "keywords_page.h"
#include "options_page.h"
#include "screen.h"
#include "sorvika_version.h"

MyFrame::MyFrame()
    : wxFrame(nullptr, wxID_ANY, "Sorvika " SORVIKA_VERSION,
              wxPoint(truncated(w, 0.01), truncated(h, 0.01)),
              wxSize(truncated(w, 0.98), truncated(h, 0.92))) {
#ifdef __WXMSW__
  SetIcon(wxICON(sorvika));  // the program's icon, from its resources
#elif defined(__WXGTK__)
  // The package installs the icon into the icon theme; a build started from
  // its own folder finds none and keeps the desktop's default.
  wxIconBundle icons;
  for (int size : {16, 32, 48, 64, 128}) {
    const wxIcon icon = wxArtProvider::GetIcon(
        "org.sorvika.Sorvika", wxART_FRAME_ICON, wxSize(size, size));
    if (icon.IsOk()) icons.AddIcon(icon);
  }
  if (!icons.IsEmpty()) SetIcons(icons);
#endif
  auto* panel = new wxPanel(this);
  panel->SetBackgroundColour(wxColour("#E1E5EC"));
  notebook = new wxNotebook(panel, wxID_ANY);
  tab1 = new Annotator(notebook);
  options = new OptionsPage(notebook, tab1);
  columns = options->columns;
  counts = new CountsPage(notebook, tab1);
  concordance = new ConcordancePage(notebook, tab1);
  collocates = new CollocatesPage(notebook, tab1);
  keywords = new KeywordsPage(notebook, tab1);
  tab2 = new About(notebook);
  // About names the dictionary runs use, as chosen on the Options page.
  tab2->show_dictionary(tab1->dictionary());
  options->on_dictionary = [this] { tab2->show_dictionary(tab1->dictionary()); };
  notebook->AddPage(tab1, "Sorvika");
  notebook->AddPage(options, "Options");
  notebook->AddPage(counts, "Counts");
  notebook->AddPage(concordance, "Concordance");
  notebook->AddPage(collocates, "Collocates");
  notebook->AddPage(keywords, "Keywords");
  notebook->AddPage(tab2, "About");
  // The Options tab shows when a choice of it is in effect, whichever page
  // is open: a remembered dictionary or words file is never hidden.
  const auto mark_options = [this] {
    const bool in_effect = !tab1->options_note().empty();
    notebook->SetPageText(static_cast<std::size_t>(notebook->FindPage(options)),
                          wxString::FromUTF8(in_effect ? "Options \u2022" : "Options"));
  };
  tab1->on_options = [this, mark_options] {
    mark_options();
    columns->refresh_sample();  // made with the own words a run takes
  };
  mark_options();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(notebook, 1, wxALL | wxEXPAND, 5);
  panel->SetSizer(sizer);
  // Ctrl+Tab and Ctrl+PgDn change pages wherever the focus is, as
  // notebooks do elsewhere (GTK's knows only Ctrl+PgDn, on its tabs).
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    const bool ctrl = event.GetModifiers() == wxMOD_CONTROL ||
                      event.GetModifiers() == (wxMOD_CONTROL | wxMOD_SHIFT);
    if (ctrl && (key == WXK_TAB || key == WXK_PAGEDOWN || key == WXK_PAGEUP)) {
      const bool forward = key == WXK_PAGEDOWN || (key == WXK_TAB && !event.ShiftDown());
      notebook->AdvanceSelection(forward);
      return;
    }
    // Ctrl+Q closes the window, as GTK programs do (Alt+F4 on Windows).
    if (event.GetModifiers() == wxMOD_CONTROL && (key == 'Q' || key == 'q')) {
      Close();
      return;
    }
    event.Skip();
  });
  Show();
}
