#include "annotator.h"

#include <wx/msgdlg.h>
#include <wx/toplevel.h>


#include "errors.h"
#include "modes.h"
#include "output_name.h"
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

void report_with_message_box(wxWindow* parent, const std::string& message) {
  wxMessageBox(wxString::FromUTF8(message), "Sorvika", wxOK | wxICON_WARNING,
               parent);
}

Annotator::Annotator(wxWindow* parent) : wxPanel(parent), status_timer(this) {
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
  // shortened in the middle, and its tooltip holds the whole text. A
  // failure's whole message is shown in a message box as well.
  info = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition,
                          wxDefaultSize,
                          wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);

  top_hsizer = new wxBoxSizer(wxHORIZONTAL);
  top_hsizer->Add(openfiles, 1, wxEXPAND | wxALL, 5);
  top_hsizer->Add(type, 1, wxEXPAND | wxALL, 5);
  top_hsizer->Add(tag_button, 1, wxEXPAND | wxALL, 5);
  top_hsizer->Add(info, 10, wxEXPAND | wxALL, 5);
  // In the status text's room at the row's end, and only during a run: at
  // rest the row is laid out as without it.
  progress_bar = new wxGauge(this, wxID_ANY, kProgressRange, wxDefaultPosition,
                             wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
  top_hsizer->Add(progress_bar, 3, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  progress_bar->Hide();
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
  // Files dropped from a file manager are chosen as Files would.
  source->DragAcceptFiles(true);
  source->Bind(wxEVT_DROP_FILES, &Annotator::drop_files, this);
  Bind(wxEVT_TIMER, &Annotator::status_tick, this, status_timer.GetId());
  if (wxWindow* top = wxGetTopLevelParent(parent)) {
    top->Bind(wxEVT_CLOSE_WINDOW, &Annotator::close_window, this);
  }

  vsizer->SetSizeHints(this);
  SetSizer(vsizer);
  Layout();
}

void Annotator::load_click(wxEvent&) {
  guarded([&] {
    if (running()) return;
    source->Clear();
    std::optional<std::vector<std::string>> chosen = file_chooser(this);
    if (!chosen || chosen->empty()) return;
    choose_files(std::move(*chosen));
  });
}

void Annotator::choose_files(std::vector<std::string> paths) {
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

void Annotator::drop_files(wxDropFilesEvent& event) {
  std::vector<std::string> dropped;
  for (int i = 0; i < event.GetNumberOfFiles(); ++i) {
    dropped.push_back(event.GetFiles()[i].utf8_string());
  }
  choose_handed_files(dropped, HandedBy::drop);
}

void Annotator::choose_handed_files(const std::vector<std::string>& handed,
                                    HandedBy by) {
  guarded([&] {
    if (running()) {
      show_status("Files cannot be chosen while tagging; press Stop first.");
      return;
    }
    // The refusals name what to do, in the words of the way the files came.
    const bool dropped = by == HandedBy::drop;
    std::vector<std::string> paths;
    for (const auto& path : handed) {
      if (sorvika::has_txt_ending(sorvika::base_name(path))) {
        paths.push_back(path);
      }
    }
    if (paths.empty()) {
      show_status(dropped ? "Nothing was chosen: drop .txt files."
                          : "Nothing was chosen: Sorvika opens .txt files.");
      return;
    }
    const std::string folder = sorvika::directory_part(paths.front());
    for (const auto& p : paths) {
      if (sorvika::directory_part(p) != folder) {
        show_status(dropped ? "Nothing was chosen: drop files of one folder at a time."
                            : "Nothing was chosen: Sorvika opens files of one "
                              "folder at a time.");
        return;
      }
    }
    source->Clear();
    choose_files(std::move(paths));
  });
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

void Annotator::source_click(wxEvent&) {
  guarded([&] { preview_selection(*source); });
}

void Annotator::target_click(wxEvent&) {
  guarded([&] { preview_selection(*target); });
}
