#include "annotator.h"

#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#if defined(__WXMSW__) && wxUSE_TASKBARBUTTON
#include <wx/taskbarbutton.h>
#endif

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <variant>

#include "errors.h"
#include "tag/modes.h"
#include "write/output_name.h"
#include "fs/paths.h"
#include "remembered.h"
#include "screen.h"
#include "read/text_reader.h"
#include "run/status.h"
#include "run/tag_run.h"

namespace {

// What the modes do, shown over the mode chooser.
constexpr const char* kModesTip =
    "分词: splits every line into words separated by spaces\n"
    "标注N: follows every word with its first N dictionary fields "
    "(标注2: 猫_名詞_普通名詞)";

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

// A name handed over relative to the working folder (from a terminal, or
// a launcher that passes names as typed) made whole against that folder;
// whole names are kept as they came.
std::string whole_name(const std::string& name) {
  const std::filesystem::path given = sorvika::path_from_utf8(name);
  if (given.is_absolute()) return name;
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(given, ec);
  if (ec) return name;  // no working folder to go by: refused as it is
  return sorvika::path_to_utf8(whole.lexically_normal());
}

}  // namespace

void report_with_message_box(wxWindow* parent, const std::string& message) {
  wxMessageBox(wxString::FromUTF8(message), "Sorvika", wxOK | wxICON_WARNING,
               parent);
}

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
  type->SetToolTip(wxString::FromUTF8(kModesTip));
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
  window_run.on_finished = [this](const WindowRun::Outcome& outcome) {
    finish_run(outcome);
  };
  window_run.on_tick = [this] { status_tick(); };
  // A setting that cannot be saved is told once, after what the handler
  // that saved it shows; it never stops the work.
  wxWeakRef<Annotator> self(this);
  on_unsaved_settings([self](const std::string& message) {
    if (!self) return;
    self->CallAfter([self, message] {
      if (self && !self->running()) self->show_status(message);
    });
  });
  // Files dropped from a file manager are chosen as Files would.
  source->DragAcceptFiles(true);
  source->Bind(wxEVT_DROP_FILES, &Annotator::drop_files, this);
  if (wxWindow* top = wxGetTopLevelParent(parent)) {
    top->Bind(wxEVT_CLOSE_WINDOW, &Annotator::close_window, this);
    top->Bind(wxEVT_CHAR_HOOK, &Annotator::tab_key, this);
  }

  vsizer->SetSizeHints(this);
  SetSizer(vsizer);
  Layout();
}

void Annotator::load_click(wxEvent&) {
  guarded(to_status, [&] {
    if (running()) return;
    source->Clear();
    std::optional<std::vector<std::string>> chosen = file_chooser(this);
    if (!chosen || chosen->empty() || !keep_only_files(*chosen)) return;
    choose_files(std::move(*chosen));
  });
}

void Annotator::choose_files(std::vector<std::string> paths) {
  sorvika::sort_code_point(paths);
  forget_encodings(paths);
  text_dir = sorvika::directory_part(paths.front());
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& p : paths) names.push_back(sorvika::base_name(p));
  sorvika::sort_code_point(names);
  source->SetListData(names);
  source->SetItemCount(paths.size());
  prompt->Clear();
  highlight(source, 0);
  set_previewed_input(paths.front());
  // The next dialog opens here, in this start and the next.
  remember(kLastFolderKey, text_dir);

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
  guarded(to_status, [&] {
    if (running()) {
      show_status("Files cannot be chosen while tagging; press Stop first.");
      return;
    }
    // The refusals name what to do, in the words of the way the files came.
    const bool dropped = by == HandedBy::drop;
    std::vector<std::string> paths;
    for (const auto& path : handed) {
      if (sorvika::has_txt_ending(sorvika::base_name(path))) {
        paths.push_back(whole_name(path));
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
  std::string note;
  if (file.extension() == ".xlsx") {
    // A workbook's bytes are a zip, no text to show: say where it opens.
    show_preview(prompt, "");
    note = sorvika::in_quotes(sorvika::path_to_utf8(file.filename())) +
           " is a workbook: open it in Excel or LibreOffice Calc to see its cells.";
  } else {
    show_preview(prompt, preview.text);
    if (preview.shown_as) {
      note = "Shown as " + std::string(sorvika::encoding_name(*preview.shown_as)) + ".";
    }
    if (!preview.whole) {
      if (!note.empty()) note += " ";
      note += "Only the beginning of this file is shown; tagging reads all of it.";
    }
  }
  if (!note.empty()) {
    show_status(note);
    status_shows_encoding = true;
  } else if (status_shows_encoding) {
    show_status("");  // it told of another file
  }
}

void Annotator::preview_selection(MyListBox* list, const std::string& folder) {
  const int selection = list->GetSelection();
  if (selection == wxNOT_FOUND ||
      static_cast<size_t>(selection) >= list->GetItemCount()) {
    return;
  }
  const std::string path =
      sorvika::join_native(folder, list->_getItemText(selection));
  try {
    show_file_preview(sorvika::path_from_utf8(path));
  } catch (const sorvika::Error& e) {
    // A file that cannot be opened leaves the earlier preview in place,
    // and the highlight goes back to the row it shows.
    highlight(shown_list, shown_row);
    show_status(why_not_a_file(path) == "does not exist"
                    ? sorvika::in_quotes(path) + " no longer exists."
                    : std::string(e.what()));
    return;
  }
  highlight(list, selection);
  if (list == source) set_previewed_input(path);
}

void Annotator::highlight(MyListBox* list, int row) {
  if (list != nullptr && (row < 0 || static_cast<size_t>(row) >= list->GetItemCount())) {
    list = nullptr;  // a row no longer listed
  }
  shown_list = list;
  shown_row = row;
  for (MyListBox* each : {source, target}) {
    const int wanted = each == list ? row : wxNOT_FOUND;
    if (each->GetSelection() != wanted) each->SetSelection(wanted);
  }
}

void Annotator::set_previewed_input(std::string path) {
  if (path == previewed_input_path) return;
  previewed_input_path = std::move(path);
  if (on_previewed_input) on_previewed_input();
}

namespace {

// "lines of surface,lemma,pos", "a table of line,surface,lemma".
std::string layout_words(const sorvika::Layout& layout) {
  return (layout.kind == sorvika::LayoutKind::table      ? "a table of "
          : layout.kind == sorvika::LayoutKind::workbook ? "a workbook of "
                                                         : "lines of ") +
         sorvika::join_columns(layout.columns);
}

}  // namespace

void Annotator::set_layout(const sorvika::Layout& layout, bool in_effect,
                           bool announce) {
  chosen_layout = layout;
  layout_chosen = in_effect;
  // The mode is not what OK writes while a layout is: the chooser says so
  // by being disabled, and the status line names the layout.
  type->Enable(!running() && !layout_chosen);
  if (layout_chosen) {
    type->SetToolTip("OK writes the layout chosen on the Options page");
  } else {
    type->SetToolTip(wxString::FromUTF8(kModesTip));
  }
  if (announce) show_options_note();
  if (on_options) on_options();
}

void Annotator::set_own_words(const std::string& file, std::size_t count,
                              bool announce) {
  words_file = file;
  words_count = count;
  if (announce) show_options_note();
  if (on_options) on_options();
}

void Annotator::set_dictionary(const std::string& folder, const std::string& name,
                               bool announce) {
  dictionary_dir = folder;
  dictionary_name = folder.empty() ? "" : name;
  if (announce) show_options_note();
  if (on_options) on_options();
}

std::string Annotator::options_note() const {
  std::string note;
  if (!dictionary_dir.empty()) note += "the dictionary " + dictionary_name;
  if (!words_file.empty()) {
    if (!note.empty()) note += "; ";
    note += "own words from " + sorvika::base_name(words_file) + " (" +
            std::to_string(words_count) + (words_count == 1 ? " word)" : " words)");
  }
  if (layout_chosen) {
    if (!note.empty()) note += "; ";
    note += layout_words(chosen_layout);
  }
  return note.empty() ? note : "Options in effect: " + note + ".";
}

void Annotator::show_options_note() {
  if (!running()) show_status(options_note());
}

sorvika::OutputFormat Annotator::chosen_format() const {
  if (layout_chosen) {
    if (chosen_layout.columns.empty()) {
      throw sorvika::Error("Nothing was tagged: choose at least one column "
                           "on the Options page.");
    }
    return chosen_layout;
  }
  return sorvika::mode_from_label(type->GetValue().utf8_string());
}

void Annotator::source_click(wxEvent&) {
  guarded(to_status, [&] { preview_selection(source, text_dir); });
}

void Annotator::target_click(wxEvent&) {
  guarded(to_status, [&] { preview_selection(target, target_dir); });
}

// The OK button. The run itself is WindowRun's, on a worker thread; the
// page shows the latest file started (at the run's ticks, so that a
// thousand small files cost a few repaints rather than a thousand) and the
// outcome.

namespace {

// The taskbar button shows the bar's value too; a negative one clears it.
// (Only Windows has it.)
void show_on_taskbar([[maybe_unused]] wxWindow* page, [[maybe_unused]] int value) {
#if defined(__WXMSW__) && wxUSE_TASKBARBUTTON
  auto* frame = wxDynamicCast(wxGetTopLevelParent(page), wxFrame);
  wxTaskBarButton* button = frame ? frame->MSWGetTaskBarButton() : nullptr;
  if (button == nullptr) return;
  if (value < 0) {
    button->SetProgressState(wxTASKBAR_BUTTON_NO_PROGRESS);
    return;
  }
  button->SetProgressRange(Annotator::kProgressRange);
  button->SetProgressValue(value);
#endif
}

}  // namespace

Annotator::~Annotator() { window_run.stop_and_wait(); }

void Annotator::show_status(const std::string& text) {
  status_shows_encoding = false;
  const wxString label = wxString::FromUTF8(text);
  info->SetLabelText(label);
  info->SetToolTip(label);
}

void Annotator::show_progress(const std::string& text) {
  // Only the label: a tooltip each time would cost the run a repaint more.
  status_shows_encoding = false;
  info->SetLabelText(wxString::FromUTF8(text));
  info->UnsetToolTip();
}

void Annotator::set_running_controls(bool run) {
  openfiles->Enable(!run);
  type->Enable(!run && !layout_chosen);
  tag_button->SetLabel(run ? "Stop" : "OK");
  progress_bar->SetValue(0);
  progress_bar->Show(run);
  Layout();
  show_on_taskbar(this, run ? 0 : -1);
}

void Annotator::tag_click(wxEvent&) {
  guarded(to_status, [&] {
    if (running()) {
      window_run.request_stop();  // the run ends soon and says so
      tag_button->Disable();
      return;
    }
    start_run();
  });
}

void Annotator::start_run() {
  run_format = chosen_format();
  run_note = options_note();
  run_dir = text_dir;
  run_dictionary_name = dictionary_name;
  std::vector<std::string> listed;
  for (size_t i = 0; i < source->GetItemCount(); ++i) {
    listed.push_back(source->_getItemText(i));
  }
  const std::vector<sorvika::TagTask> tasks = sorvika::tasks_in_folder(
      run_dir, listed, sorvika::output_kind(run_format));
  // Last run's outputs listed beside their inputs (Ctrl+A in the dialog
  // picks them too) are skipped, not refused.
  const std::vector<bool> earlier = sorvika::earlier_outputs(tasks);
  run_names.clear();
  run_outputs.clear();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (earlier[i]) continue;
    run_names.push_back(listed[i]);
    run_outputs.push_back(sorvika::path_to_utf8(tasks[i].output.filename()));
  }
  run_left_out = tasks.size() - run_names.size();
  // Until the first file starts, the status line says what beyond the
  // mode this run uses.
  if (!run_note.empty()) show_status(run_note);
  begin_run({});
}

void Annotator::begin_run(std::vector<sorvika::Encoding> encodings) {
  shown_started.reset();
  set_running_controls(true);
  try {
    window_run.start({run_dir, run_names, run_format, words_file,
                      std::move(encodings), dictionary_dir});
  } catch (...) {
    set_running_controls(false);
    throw;
  }
}

void Annotator::confirm_encodings(
    const std::vector<std::optional<sorvika::Encoding>>& found) {
  EncodingAnswer encodings = encodings_to_read(encoding_asker, this, run_dir, run_names, found);
  if (!encodings) {
    show_status("Nothing was tagged.");
    return;
  }
  begin_run(std::move(*encodings));
}

void Annotator::show_run_progress() {
  const int value = window_run.done_thousandths();
  if (value == progress_bar->GetValue()) return;  // no repaint for nothing
  progress_bar->SetValue(value);
  show_on_taskbar(this, value);
}

void Annotator::status_tick() {
  guarded(to_status, [&] {
    show_run_progress();
    const std::optional<std::size_t> latest = window_run.latest_started();
    if (!latest || latest == shown_started || *latest >= run_names.size()) return;
    shown_started = latest;
    show_progress(sorvika::tagging_status(
        sorvika::join_native(run_dir, run_names[*latest])));
  });
}

void Annotator::finish_run(const WindowRun::Outcome& outcome) {
  guarded(to_status, [&] {
    if (closing) {
      // Rolled back: the hidden window may now close for good.
      if (wxWindow* top = top_window()) top->Close(true);
      return;
    }
    set_running_controls(false);
    tag_button->Enable();
    if (!outcome.to_confirm.empty()) {
      if (window_run.stop_requested()) {
        show_status("Nothing was tagged.");
      } else {
        confirm_encodings(outcome.to_confirm);
      }
      return;
    }
    if (!outcome.error.empty()) {
      // Outputs written so far stay; the target list keeps the last run's.
      // A run refused before any file started (its checks, the dictionary)
      // did not stop anything.
      show_status(window_run.latest_started()
                      ? sorvika::stopped_status(outcome.error)
                      : sorvika::not_started_status(outcome.error));
      error_reporter(this, outcome.error);
      return;
    }
    std::vector<std::string> tagged_files;
    for (std::size_t i : outcome.written) tagged_files.push_back(run_outputs[i]);
    std::string status;
    if (outcome.stopped) {
      status = sorvika::stopped_by_user_status(tagged_files.size(),
                                               run_outputs.size());
    } else {
      status = sorvika::kTaggingComplete;
      // What was in effect beyond the defaults: a dictionary chosen, own words.
      std::string used = run_dictionary_name;
      if (outcome.own_words) {
        std::string words = sorvika::own_words_status(*outcome.own_words, outcome.own_word_forms);
        if (!used.empty()) {
          words[0] = 'o';  // "own words used", after the dictionary's name
          used += "; " + words;
        } else {
          used = words;
        }
      } else if (!used.empty()) {
        used += ".";
      }
      if (!used.empty()) status += " " + used;
      if (const auto* layout = std::get_if<sorvika::Layout>(&run_format)) {
        status += " Written as " + layout_words(*layout) + ".";
      }
    }
    if (run_left_out > 0) status += " " + sorvika::left_out_status(run_left_out);
    target_dir = run_dir;
    target->SetListData(tagged_files);
    target->SetItemCount(tagged_files.size());
    target->Refresh();
    if (!tagged_files.empty()) {
      // The output of the input previewed is highlighted and shown (the
      // first output when that one was not written).
      std::size_t row = 0;
      for (std::size_t k = 0; k < outcome.written.size(); ++k) {
        const std::size_t i = outcome.written[k];
        if (sorvika::join_native(run_dir, run_names[i]) == previewed_input_path) {
          row = k;
        }
      }
      target->SetSelection(static_cast<int>(row));
      preview_selection(target, target_dir);
    } else if (shown_list == target) {
      highlight(nullptr, wxNOT_FOUND);  // its rows are gone
    }
    // The run's outcome rather than a note about the preview.
    show_status(status);
  });
}

wxWindow* Annotator::top_window() { return wxGetTopLevelParent(this); }

std::vector<wxWindow*> Annotator::tab_order() const {
  return {openfiles, type, tag_button, source, target, prompt};
}

void Annotator::tab_key(wxKeyEvent& event) {
  // GTK's combo box is two stops (its text and its button) and takes Tab
  // itself: the page moves along its own controls in screen order.
  event.Skip();
  if (event.GetKeyCode() != WXK_TAB || event.ControlDown() || event.AltDown()) return;
  const std::vector<wxWindow*> order = tab_order();
  const auto at = std::find(order.begin(), order.end(), wxWindow::FindFocus());
  if (at == order.end()) return;
  const bool back = event.ShiftDown();
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(order.size());
  for (std::ptrdiff_t i = (at - order.begin()) + (back ? -1 : 1); i >= 0 && i < size;
       i += back ? -1 : 1) {
    wxWindow* next = order[static_cast<std::size_t>(i)];
    if (next->IsShownOnScreen() && next->IsEnabled() && next->CanAcceptFocus()) {
      next->SetFocus();
      event.Skip(false);
      return;
    }
  }
  // Past the page's ends the notebook's own order goes on.
}

void Annotator::close_window(wxCloseEvent& event) {
  bool vetoed = false;
  guarded(to_status, [&] {
    if (running() && event.CanVeto()) {
      // Never wait for the run here: the window goes at once, and closes
      // for good when the run has rolled back what is half done
      // (finish_run), so that no output is left half written.
      event.Veto();
      vetoed = true;
      closing = true;
      window_run.request_stop();
      if (wxWindow* top = top_window()) top->Hide();
      return;
    }
    window_run.stop_and_wait();  // a close that cannot wait is rare: the app ends
  });
  if (!vetoed) event.Skip();
}

void Annotator::show_line(const std::string& dir, const std::string& name,
                          std::uint64_t line) {
  guarded(to_status, [&] {
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < source->GetItemCount(); ++i) {
      listed.push_back(source->_getItemText(i));
    }
    const auto at = std::find(listed.begin(), listed.end(), name);
    if (dir != text_dir || at == listed.end()) {
      show_status(sorvika::in_quotes(sorvika::join_native(dir, name)) +
                  " is no longer chosen: choose it with Files to see it.");
      return;
    }
    const int row = static_cast<int>(at - listed.begin());
    source->SetSelection(row);
    preview_selection(source, text_dir);
    if (shown_list != source || shown_row != row) return;  // the status says why
    // Found in the control's own text, whose positions are the control's on
    // every platform (a wrapped line is one line here, unlike its rows).
    const wxString text = prompt->GetValue();
    std::size_t start = 0;
    for (std::uint64_t n = 1; n < line; ++n) {
      const std::size_t end = text.find('\n', start);
      if (end == wxString::npos) {
        show_status("Line " + std::to_string(line) + " of " + name +
                    " is past the beginning of the file that the preview shows.");
        return;
      }
      start = end + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == wxString::npos) end = text.length();
    if (end > start && text[end - 1] == '\r') --end;
    prompt->SetFocus();
    prompt->SetSelection(static_cast<long>(start), static_cast<long>(end));
    prompt->ShowPosition(static_cast<long>(start));
  });
}
