#include "annotator.h"

#include "errors.h"
#include "modes.h"
#include "paths.h"
#include "screen.h"
#include "text_reader.h"

namespace {

// Preview text is UTF-8 from the core; set it in one go, as one append per
// line is slow for big files.
void show_preview(wxTextCtrl* prompt, const std::string& text) {
  prompt->ChangeValue(wxString::FromUTF8(text));
}

}  // namespace

Annotator::Annotator(wxWindow* parent) : wxPanel(parent) {
  text_dir = "";

  openfiles = new wxButton(this, wxID_ANY, "Files");
  wxArrayString choices;
  for (const auto& label : sorvika::mode_labels()) {
    choices.Add(wxString::FromUTF8(label));
  }
  type = new wxComboBox(this, wxID_ANY, choices[0], wxDefaultPosition,
                        wxDefaultSize, choices,
                        wxCB_DROPDOWN | wxCB_READONLY | wxTAB_TRAVERSAL |
                            wxRAISED_BORDER);
  tag_button = new wxButton(this, wxID_ANY, "OK");
  // The status line keeps the width the sizer gives it; a long path is
  // shortened in the middle, and its tooltip holds the whole text.
  info = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition,
                          wxDefaultSize,
                          wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);

  top_hsizer = new wxBoxSizer(wxHORIZONTAL);
  top_hsizer->Add(openfiles, 1, wxEXPAND | wxALL, 5);
  top_hsizer->Add(type, 1, wxEXPAND | wxALL, 5);
  top_hsizer->Add(tag_button, 1, wxEXPAND | wxALL, 5);
  top_hsizer->Add(info, 10, wxEXPAND | wxALL, 5);
  vsizer = new wxBoxSizer(wxVERTICAL);
  vsizer->Add(top_hsizer, 0, 0, 0);

  const wxSize list_size(truncated(w, 0.12), truncated(h, 0.8));
  source = new MyListBox(this, wxID_ANY, wxDefaultPosition, list_size,
                         wxBORDER_SUNKEN);
  source->SetSelectionBackground(wxColour("blue"));
  target = new MyListBox(this, wxID_ANY, wxDefaultPosition, list_size,
                         wxBORDER_SUNKEN);
  target->SetSelectionBackground(wxColour("blue"));
  prompt = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition,
                          wxSize(truncated(w, 0.68), truncated(h, 0.8)),
                          wxTE_MULTILINE | wxTE_RICH | wxTE_LEFT |
                              wxTE_NOHIDESEL | wxTE_WORDWRAP);
  prompt->SetFont(globalfont);

  mid_hsizer = new wxBoxSizer(wxHORIZONTAL);
  mid_hsizer->Add(source, 1, wxEXPAND | wxALL, 10);
  mid_hsizer->Add(target, 1, wxEXPAND | wxALL, 10);
  mid_hsizer->Add(prompt, 1, wxEXPAND | wxALL, 10);
  vsizer->Add(mid_hsizer, 0, 0, 0);

  openfiles->Bind(wxEVT_BUTTON, &Annotator::load_click, this);
  source->Bind(wxEVT_LISTBOX, &Annotator::source_click, this);
  source->Bind(wxEVT_LEFT_DCLICK, &Annotator::source_click, this);
  target->Bind(wxEVT_LEFT_DCLICK, &Annotator::target_click, this);
  target->Bind(wxEVT_LISTBOX, &Annotator::target_click, this);
  tag_button->Bind(wxEVT_BUTTON, &Annotator::tag_click, this);

  vsizer->SetSizeHints(this);
  SetSizer(vsizer);
  Layout();
}

void Annotator::load_click(wxEvent&) {
  source->Clear();
  std::optional<std::vector<std::string>> chosen = file_chooser(this);
  if (!chosen || chosen->empty()) return;

  std::vector<std::string> paths = std::move(*chosen);
  sorvika::sort_code_point(paths);
  text_dir = sorvika::directory_part(paths.front());
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& p : paths) names.push_back(sorvika::base_name(p));
  sorvika::sort_code_point(names);
  source->SetListData(names);
  source->SetItemCount(paths.size());
  prompt->Clear();
  source->SetSelection(0);

  try {
    show_preview(prompt, sorvika::read_preview_text(
                             sorvika::path_from_utf8(paths.front())));
  } catch (const sorvika::Error&) {
    return;  // the first file is unreadable: the preview stays empty
  }
  source->Refresh();
}

void Annotator::preview_selection(const MyListBox& list) {
  const int selection = list.GetSelection();
  if (selection == wxNOT_FOUND ||
      static_cast<size_t>(selection) >= list.GetItemCount()) {
    return;
  }
  const std::string path =
      sorvika::join_native(text_dir, list._getItemText(selection));
  try {
    show_preview(prompt,
                 sorvika::read_preview_text(sorvika::path_from_utf8(path)));
  } catch (const sorvika::Error&) {
    // A file that cannot be opened leaves the earlier preview in place.
  }
}

void Annotator::source_click(wxEvent&) { preview_selection(*source); }

void Annotator::target_click(wxEvent&) { preview_selection(*target); }
