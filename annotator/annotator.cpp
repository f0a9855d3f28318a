#include "annotator.h"

#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include <filesystem>
#include <system_error>

#include "errors.h"
#include "dict/own_words.h"
#include "tag/modes.h"
#include "write/output_name.h"
#include "fs/paths.h"
#include "screen.h"
#include "read/text_reader.h"

namespace {

// Preview text is UTF-8 from the core; set it in one go, as one append per
// line is slow for big files.
void show_preview(wxTextCtrl* prompt, const std::string& text) {
  prompt->ChangeValue(wxString::FromUTF8(text));
}

// Why `path` cannot be chosen, or "" when it names an existing regular file
// (links followed). A dialog asked for existing files still returns what
// was removed or renamed meanwhile, and some return folders or devices.
std::string why_not_a_file(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(
      sorvika::os_path(sorvika::path_from_utf8(path)), ec);
  if (std::filesystem::is_regular_file(status)) return "";
  if (status.type() == std::filesystem::file_type::not_found) {
    return "does not exist";
  }
  if (ec) return "cannot be looked at (" + ec.message() + ")";
  if (std::filesystem::is_directory(status)) return "is a folder";
  return "is not a plain file";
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
  words_button = new wxButton(this, wxID_ANY, "Own words...");
  words_button->SetToolTip("Names and terms to tag as one word each: a CSV file "
                           "of surface,like,reading,lemma");
  words_clear = new wxButton(this, wxID_ANY, wxString::FromUTF8("\u2715"),
                             wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  words_clear->SetToolTip("Tag without own words");
  // The status line keeps the width the sizer gives it; a long path is
  // shortened in the middle, and its tooltip holds the whole text. A
  // failure's whole message is shown in a message box as well.
  info = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition,
                          wxDefaultSize,
                          wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);

  top_hsizer = new wxBoxSizer(wxHORIZONTAL);
  top_hsizer->Add(openfiles, 1, wxEXPAND | wxALL, 5);
  top_hsizer->Add(type, 1, wxEXPAND | wxALL, 5);
  top_hsizer->Add(words_button, 1, wxEXPAND | wxTOP | wxBOTTOM | wxLEFT, 5);
  top_hsizer->Add(words_clear, 0, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, 5);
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
  words_button->Bind(wxEVT_BUTTON, &Annotator::words_click, this);
  words_clear->Bind(wxEVT_BUTTON, &Annotator::words_clear_click, this);
  words_clear->Hide();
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
    if (!chosen || chosen->empty() || !keep_only_files(*chosen)) return;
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
  set_previewed_input(paths.front());

  try {
    show_file_preview(sorvika::path_from_utf8(paths.front()));
  } catch (const sorvika::Error&) {
    return;  // the first file is unreadable: the preview stays empty
  }
  source->Refresh();
}

bool Annotator::keep_only_files(std::vector<std::string>& paths) {
  std::string left_out;
  std::vector<std::string> kept;
  for (auto& p : paths) {
    const std::string why = why_not_a_file(p);
    if (why.empty()) {
      kept.push_back(std::move(p));
      continue;
    }
    if (!left_out.empty()) left_out += "; ";
    left_out += sorvika::in_quotes(p) + " " + why;
  }
  paths = std::move(kept);
  if (!left_out.empty()) {
    show_status((paths.empty() ? "Nothing was chosen: " : "Not chosen: ") +
                left_out + ".");
  }
  return !paths.empty();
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
    if (!keep_only_files(paths)) return;
    source->Clear();
    choose_files(std::move(paths));
  });
}

void Annotator::show_file_preview(const std::filesystem::path& file) {
  const sorvika::PreviewText preview = sorvika::read_preview(file, preview_limits);
  show_preview(prompt, preview.text);
  std::string note;
  if (preview.shown_as) {
    note = "Shown as " + std::string(sorvika::encoding_name(*preview.shown_as)) + ".";
  }
  if (!preview.whole) {
    if (!note.empty()) note += " ";
    note += "Only the beginning of this file is shown; tagging reads all of it.";
  }
  if (!note.empty()) {
    show_status(note);
    status_shows_encoding = true;
  } else if (status_shows_encoding) {
    show_status("");  // it told of another file
  }
}

void Annotator::preview_selection(const MyListBox& list,
                                  const std::string& folder) {
  const int selection = list.GetSelection();
  if (selection == wxNOT_FOUND ||
      static_cast<size_t>(selection) >= list.GetItemCount()) {
    return;
  }
  const std::string path =
      sorvika::join_native(folder, list._getItemText(selection));
  if (&list == source) set_previewed_input(path);
  try {
    show_file_preview(sorvika::path_from_utf8(path));
  } catch (const sorvika::Error&) {
    // A file that cannot be opened leaves the earlier preview in place.
  }
}

void Annotator::set_previewed_input(std::string path) {
  if (path == previewed_input_path) return;
  previewed_input_path = std::move(path);
  if (on_previewed_input) on_previewed_input();
}

namespace {

// The chooser's entry for a layout: after the ten mode labels, never one
// of them.
wxString layout_label(const sorvika::Layout& layout) {
  return wxString::FromUTF8(
      std::string(layout.kind == sorvika::LayoutKind::table ? "Table: "
                                                            : "Lines: ") +
      sorvika::join_columns(layout.columns));
}

constexpr unsigned kLayoutEntry = 10;  // after the ten modes

}  // namespace

void Annotator::set_layout(const sorvika::Layout& layout, bool select) {
  chosen_layout = layout;
  const wxString label = layout_label(layout);
  const bool chosen = select || (type->GetCount() > kLayoutEntry &&
                                 type->GetSelection() ==
                                     static_cast<int>(kLayoutEntry));
  if (type->GetCount() <= kLayoutEntry) {
    type->Append(label);
  } else {
    type->SetString(kLayoutEntry, label);
  }
  if (chosen) {
    // Away and back: GTK keeps showing a changed entry's old text otherwise.
    type->SetSelection(wxNOT_FOUND);
    type->SetSelection(kLayoutEntry);
  }
}

sorvika::OutputFormat Annotator::chosen_format() const {
  if (type->GetSelection() == static_cast<int>(kLayoutEntry)) {
    if (chosen_layout.columns.empty()) {
      throw sorvika::Error("Nothing was tagged: choose at least one column "
                           "on the Columns page.");
    }
    return chosen_layout;
  }
  return sorvika::mode_from_label(type->GetValue().utf8_string());
}

void Annotator::source_click(wxEvent&) {
  guarded([&] { preview_selection(*source, text_dir); });
}

void Annotator::target_click(wxEvent&) {
  guarded([&] { preview_selection(*target, target_dir); });
}

void Annotator::show_words_choice(const std::string& label) {
  words_button->SetLabel(wxString::FromUTF8(label));
  words_clear->Show(!words_file.empty());
  top_hsizer->Layout();
}

void Annotator::words_click(wxEvent&) {
  guarded([&] {
    if (running()) return;
    const std::optional<std::string> chosen = words_chooser(this);
    if (!chosen) return;
    // The rows are checked here; the like words are checked against the
    // dictionary when a run loads it.
    sorvika::WordsFile words =
        sorvika::read_words_file(sorvika::path_from_utf8(*chosen));
    try {
      sorvika::throw_if_bad(words);
    } catch (const sorvika::WordsFileError& e) {
      show_status(e.what());
      error_reporter(this, e.what());
      return;
    }
    words_file = *chosen;
    const std::size_t n = words.words.size();
    show_words_choice(sorvika::base_name(words_file) + ": " + std::to_string(n) +
                      (n == 1 ? " word" : " words"));
    show_status(words.notes.empty() ? std::string() : words.notes.front());
  });
}

void Annotator::words_clear_click(wxEvent&) {
  guarded([&] {
    if (running()) return;
    words_file.clear();
    show_words_choice("Own words...");
  });
}
