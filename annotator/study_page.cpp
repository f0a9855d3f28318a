/*
 * Runs a page's work on the listed files away from the GUI thread and shows its progress, its end
 * or its failure. current_inputs takes a copy of the working page's choices, and start hands that
 * copy with a job to run, which begins on the worker by finding what each file is encoded in. When
 * some file is not UTF-8 the job is not run yet: the findings go back to the GUI thread, the user
 * answers, and start_looked begins again with the encodings filled in. set_working(true) opens
 * each such piece of work and set_working(false) closes it on every way out.
 */
#include "study_page.h"

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>

#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "errors.h"
#include "fs/file_identity.h"
#include "file_chooser.h"
#include "fs/paths.h"
#include "run/usable_cpus.h"
#include "study/table_save.h"
#include "run/run_model.h"
#include "run/tag_run.h"

namespace {
// The gauge's steps. tick scales thousandths to it, so 437 thousandths sets the bar to 437.
constexpr int kRange = 1000;
}  // namespace

std::string with_commas(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: in "12345" that is at i = 2,
    // with three to come, giving "12,345". The test on i keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::vector<sorvika::TagTask> StudyInputs::tasks() const {
  std::vector<sorvika::TagTask> result = sorvika::tasks_in_folder(dir, names);
  // Encodings are matched to tasks by position. Before the look the list is empty, and each task
  // keeps the encoding it was made with.
  for (std::size_t i = 0; i < result.size() && i < encodings.size(); ++i) {
    result[i].encoding = encodings[i];
  }
  return result;
}

std::vector<std::filesystem::path> StudyInputs::files_read(
    const sorvika::MecabModel& model, const std::vector<sorvika::TagTask>& tasks) const {
  std::vector<std::filesystem::path> read = sorvika::inputs_of(tasks);
  for (auto& file : sorvika::dictionary_files_read(
           model, dicdir.empty() ? std::filesystem::path() : sorvika::path_from_utf8(dicdir))) {
    read.push_back(std::move(file));
  }
  if (!words_file.empty()) read.push_back(sorvika::path_from_utf8(words_file));
  return read;
}

sorvika::RunOptions StudyInputs::run_options(std::stop_token stop,
                                             sorvika::RunProgress& progress) const {
  sorvika::RunOptions options;
  options.hold = hold;
  options.jobs = sorvika::usable_cpus();
  options.stop = stop;
  // Kept as a pointer, so `progress` must outlive the run that uses these options.
  options.progress = &progress;
  return options;
}

std::unique_ptr<sorvika::MecabModel> study_model(const StudyInputs& inputs) {
  return sorvika::load_run_model(
      {sorvika::path_from_utf8(inputs.dicdir), sorvika::path_from_utf8(inputs.words_file)});
}

std::optional<std::string> choose_path_with_dialog(wxWindow* parent, const std::string& title,
                                                   const std::string& suggested_name,
                                                   const std::vector<SaveKind>& kinds) {
  std::string filters;
  // Builds wx's filter string, such as "CSV files (*.csv)|*.csv|Excel workbooks (*.xlsx)|*.xlsx".
  // The filters stand in the order of `kinds`, which the filter index below relies on.
  for (const SaveKind& kind : kinds) {
    if (!filters.empty()) filters += '|';
    filters += kind.label + "|*" + kind.ending;
  }
  wxFileDialog dialog(parent, wxString::FromUTF8(title), wxString::FromUTF8(dialog_folder()),
                      wxString::FromUTF8(suggested_name), wxString::FromUTF8(filters),
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  std::string path = dialog.GetPath().utf8_string();
  // Compared in lower case so that "Table.CSV" keeps its name; the endings in `kinds` must
  // therefore be lower case themselves.
  const std::string lower = sorvika::fold_ascii_case(path);
  if (std::none_of(kinds.begin(), kinds.end(),
                   [&](const SaveKind& kind) { return lower.ends_with(kind.ending); })) {
    // A negative index, wx's answer for no filter, counts as the first kind. With the second kind
    // of the Save dialog chosen, "counts" becomes "counts.xlsx".
    const auto chosen = static_cast<std::size_t>(std::max(dialog.GetFilterIndex(), 0));
    if (chosen < kinds.size()) path += kinds[chosen].ending;
  }
  return path;
}

std::optional<std::string> choose_save_with_dialog(wxWindow* parent,
                                                   const std::string& suggested_name) {
  return choose_path_with_dialog(parent, "Save as", suggested_name,
                                 {{"CSV files (*.csv)", ".csv"},
                                  {"Excel workbooks (*.xlsx)", ".xlsx"}});
}

StudyList::StudyList(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_SUNKEN) {}

// wx calls this for the cells it draws, so `row_text` should be quick. Until it is set, cells are
// blank.
wxString StudyList::OnGetItemText(long item, long column) const {
  if (!row_text) return wxString();
  return wxString::FromUTF8(row_text(item, column));
}

StudyPage::StudyPage(wxWindow* parent, Annotator* annotator,
                     const wxString& start_label)
    : wxPanel(parent), annotator_(annotator), start_label_(start_label) {
  start_button = new wxButton(this, wxID_ANY, start_label);
  save_button = new wxButton(this, wxID_ANY, "Save as CSV...");
  // set_working disables it again at each start and does not enable it at the end: that is left to
  // the page, which knows whether it has a table.
  save_button->Disable();
  status = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                            wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  progress_bar = new wxGauge(this, wxID_ANY, kRange, wxDefaultPosition,
                             wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
  progress_bar->Hide();
  job_.on_tick = [this] { tick(); };
  // Return in any of the page's fields starts its work, as it does in its
  // text fields: on a check box or the spin field it would toggle or do
  // nothing.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    wxWindow* focus = wxWindow::FindFocus();
    // A disabled button means a stop is under way, and the key then goes on to the field. While
    // work runs the button is enabled as Stop; press_start ignores the key, so Return does not
    // stop the work.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && event.GetModifiers() == wxMOD_NONE &&
        focus != nullptr && (dynamic_cast<wxCheckBox*>(focus) || dynamic_cast<wxSpinCtrl*>(focus)) &&
        focus->GetParent() == this && start_button->IsEnabled()) {
      press_start();
      return;
    }
    event.Skip();
  });
}

void StudyPage::press_start() {
  if (running()) return;
  // The click is handled before ProcessEvent returns, and as a command event it can travel up to
  // the button's parents, as a real one does.
  wxCommandEvent click(wxEVT_BUTTON, start_button->GetId());
  click.SetEventObject(start_button);
  start_button->GetEventHandler()->ProcessEvent(click);
}

std::vector<wxWindow*> StudyPage::tab_order() const {
  std::vector<wxWindow*> order;
  for (wxWindow* child : GetChildren()) {
    // Texts and the bar take no focus, so Tab passes them by.
    if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxGauge*>(child)) continue;
    order.push_back(child);
  }
  return order;
}

// The job's callbacks use this page, so the worker has to end while the members here still exist.
// A derived page's own members are already gone by now, so a job must not touch them.
StudyPage::~StudyPage() { job_.stop_and_wait(); }

wxBoxSizer* StudyPage::top_row(const std::vector<wxWindow*>& before) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (wxWindow* each : before) {
    row->Add(each, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  }
  row->Add(start_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Made before the page's own fields, it follows them in the tab order as
  // it does on the screen.
  if (!before.empty()) start_button->MoveAfterInTabOrder(before.back());
  // The status takes all the spare width, and shortens a long text in its middle instead of
  // pushing the bar away.
  row->Add(status, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(progress_bar, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  return row;
}

std::string StudyPage::status_text() const { return status->GetLabelText().utf8_string(); }

StudyInputs StudyPage::current_inputs() const {
  // The weak reference turns null once the working page is destroyed, which is told like an empty
  // list. Call this on the GUI thread, since it reads controls.
  if (!annotator_ || annotator_->source->GetItemCount() == 0) {
    throw sorvika::Error("No files are chosen: choose them with Files on the "
                         "Sorvika page.");
  }
  StudyInputs inputs;
  inputs.dir = annotator_->text_dir;
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < annotator_->source->GetItemCount(); ++i) {
    listed.push_back(annotator_->source->_getItemText(i));
  }
  // The rule OK follows: last run's outputs listed beside their inputs are
  // not read as Japanese.
  const std::vector<sorvika::TagTask> tasks = sorvika::tasks_in_folder(inputs.dir, listed);
  const std::vector<bool> earlier = sorvika::earlier_outputs(tasks);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (!earlier[i]) inputs.names.push_back(listed[i]);
  }
  // Five files listed and three kept leave two to tell of; with none left out the note stays
  // empty.
  if (const std::size_t left_out = tasks.size() - inputs.names.size()) {
    inputs.left_out_note = sorvika::left_out_status(left_out);
  }
  inputs.words_file = annotator_->own_words();
  inputs.dicdir = annotator_->dictionary();
  inputs.hold = work_hold_;
  return inputs;
}

void StudyPage::start(StudyInputs inputs, Job job, std::function<void(bool)> done) {
  run(std::move(inputs), std::move(job), std::move(done), true);
}

// run also comes here after the user's answer, so that the question is not asked twice.
void StudyPage::start_looked(StudyInputs inputs, Job job, std::function<void(bool)> done) {
  run(std::move(inputs), std::move(job), std::move(done), false);
}

void StudyPage::run(StudyInputs inputs, Job job, std::function<void(bool)> done, bool look) {
  // Measured before set_working, so that a failure here leaves the button as it was.
  const std::uint64_t bytes =
      sorvika::input_bytes(sorvika::tasks_in_folder(inputs.dir, inputs.names));
  set_working(true);
  try {
    job_.start(
        [inputs, job, look](std::stop_token stop, sorvika::RunProgress& progress) -> Looked {
          // The captured inputs are const inside this lambda; the copy can take the encodings
          // found.
          StudyInputs in = inputs;
          if (look) {
            // The look, as the run's: every input read once to tell what
            // it is in; the user is asked only about those not in UTF-8.
            FoundEncodings found = look_at_encodings(in.tasks(), in.hold, stop);
            // Tested before the findings are used, so that a stop during the look does not lead to
            // a question.
            if (stop.stop_requested()) return std::nullopt;
            if (some_not_utf8(found)) return found;
            // One entry per file, as tasks() matches them by position.
            in.encodings.assign(found.size(), sorvika::Encoding::utf8);
          }
          job(in, stop, progress);
          return std::nullopt;
        },
        [this, inputs, job, done](Looked to_confirm, bool stopped) mutable {
          guarded(to_status, [&] {
            // Comes first, because the steps below may start new work, whose Stop label and bar
            // this would otherwise undo.
            set_working(false);
            if (stopped) {
              if (done) done(true);
              return;
            }
            if (to_confirm) {
              EncodingAnswer encodings =
                  encodings_to_read(encoding_asker, this, inputs.dir, inputs.names, *to_confirm);
              // Cancelling the question ends the work without calling `done`, as a failure does. A
              // page cannot count on `done` for cleaning up.
              if (!encodings) {
                show_status("Nothing was read.");
                return;
              }
              inputs.encodings = std::move(*encodings);
              start_looked(std::move(inputs), std::move(job), std::move(done));
              return;
            }
            if (done) done(false);
          });
        },
        [this](const std::string& error) {
          guarded(to_status, [&] {
            set_working(false);
            // The status is set before the box opens, so the message is still there after the box
            // is closed.
            show_status(error);
            report_error(error);
          });
        },
        bytes);
  } catch (...) {
    // No callback will come when the start itself fails, so the button is put back here before the
    // caller hears of it.
    set_working(false);
    throw;
  }
}

void StudyPage::request_stop() {
  job_.request_stop();
  start_button->Disable();  // until the work has ended
}

void StudyPage::set_working(bool working) {
  start_button->SetLabel(working ? wxString("Stop") : start_label_);
  // Needed at the end as well as the start, since request_stop leaves the button disabled.
  start_button->Enable();
  progress_bar->SetValue(0);
  progress_bar->Show(working);
  if (working) save_button->Disable();
  // Showing or hiding the bar changes the room left for the status.
  Layout();
}

void StudyPage::tick() {
  // Work without a measure (a save) leaves the bar where it starts.
  const int value = job_.done_thousandths().value_or(0) * kRange / 1000;
  // Setting only a changed value spares redrawing the bar at every tick.
  if (value != progress_bar->GetValue()) progress_bar->SetValue(value);
}

std::optional<std::string> StudyPage::ask_save_path(const std::string& name) {
  return save_chooser(this, name);
}

void StudyPage::show_status(const std::string& text) {
  const wxString label = wxString::FromUTF8(text);
  // SetLabelText shows an "&" in a file name as it is, where SetLabel would take it for a shortcut
  // mark.
  status->SetLabelText(label);
  // The tooltip holds the whole text when the label is shortened.
  status->SetToolTip(label);
}

void StudyPage::report_error(const std::string& message) {
  error_reporter(this, message);
}
