#include "study_page.h"

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "errors.h"
#include "fs/file_identity.h"
#include "file_chooser.h"
#include "fs/paths.h"
#include "run/usable_cpus.h"
#include "study/table_save.h"
#include "run/tag_run.h"

namespace {
constexpr int kTickMilliseconds = 100;
constexpr int kRange = 1000;
}  // namespace

std::string with_commas(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::vector<std::filesystem::path> StudyInputs::paths() const {
  std::vector<std::filesystem::path> result;
  for (const auto& task : sorvika::tasks_in_folder(dir, names)) {
    result.push_back(task.input);
  }
  return result;
}

std::vector<sorvika::TagTask> StudyInputs::tasks() const {
  std::vector<sorvika::TagTask> result = sorvika::tasks_in_folder(dir, names);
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
  options.progress = &progress;
  return options;
}

std::unique_ptr<sorvika::MecabModel> study_model(const StudyInputs& inputs) {
  auto model = sorvika::load_chosen_dictionary(sorvika::path_from_utf8(inputs.dicdir));
  if (!inputs.words_file.empty()) {
    model = sorvika::prepare_words(*model, sorvika::path_from_utf8(inputs.words_file))
                .model;
  }
  return model;
}

std::optional<std::string> choose_path_with_dialog(wxWindow* parent, const std::string& title,
                                                   const std::string& suggested_name,
                                                   const std::vector<SaveKind>& kinds) {
  std::string filters;
  for (const SaveKind& kind : kinds) {
    if (!filters.empty()) filters += '|';
    filters += kind.label + "|*" + kind.ending;
  }
  wxFileDialog dialog(parent, wxString::FromUTF8(title), wxString::FromUTF8(dialog_folder()),
                      wxString::FromUTF8(suggested_name), wxString::FromUTF8(filters),
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  std::string path = dialog.GetPath().utf8_string();
  const std::string lower = sorvika::fold_ascii_case(path);
  if (std::none_of(kinds.begin(), kinds.end(),
                   [&](const SaveKind& kind) { return lower.ends_with(kind.ending); })) {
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

wxString StudyList::OnGetItemText(long item, long column) const {
  if (!row_text) return wxString();
  return wxString::FromUTF8(row_text(item, column));
}

StudyPage::StudyPage(wxWindow* parent, Annotator* annotator,
                     const wxString& start_label)
    : wxPanel(parent), annotator_(annotator), start_label_(start_label), timer_(this) {
  start_button = new wxButton(this, wxID_ANY, start_label);
  save_button = new wxButton(this, wxID_ANY, "Save as CSV...");
  save_button->Disable();
  status = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                            wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  progress_bar = new wxGauge(this, wxID_ANY, kRange, wxDefaultPosition,
                             wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
  progress_bar->Hide();
  Bind(wxEVT_TIMER, &StudyPage::tick, this, timer_.GetId());
  // Return in any of the page's fields starts its work, as it does in its
  // text fields: on a check box or the spin field it would toggle or do
  // nothing.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    wxWindow* focus = wxWindow::FindFocus();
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
  wxCommandEvent click(wxEVT_BUTTON, start_button->GetId());
  click.SetEventObject(start_button);
  start_button->GetEventHandler()->ProcessEvent(click);
}

std::vector<wxWindow*> StudyPage::tab_order() const {
  std::vector<wxWindow*> order;
  for (wxWindow* child : GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxGauge*>(child)) continue;
    order.push_back(child);
  }
  return order;
}

StudyPage::~StudyPage() {
  timer_.Stop();
  stop_and_wait();
}

wxBoxSizer* StudyPage::top_row(const std::vector<wxWindow*>& before) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (wxWindow* each : before) {
    row->Add(each, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  }
  row->Add(start_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Made before the page's own fields, it follows them in the tab order as
  // it does on the screen.
  if (!before.empty()) start_button->MoveAfterInTabOrder(before.back());
  row->Add(status, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(progress_bar, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  return row;
}

std::string StudyPage::status_text() const { return status->GetLabelText().utf8_string(); }

StudyInputs StudyPage::current_inputs() const {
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
  if (const std::size_t left_out = tasks.size() - inputs.names.size()) {
    inputs.left_out_note = sorvika::left_out_status(left_out);
  }
  inputs.words_file = annotator_->own_words();
  inputs.dicdir = annotator_->dictionary();
  inputs.hold = work_hold_;
  return inputs;
}

void StudyPage::start(StudyInputs inputs, Job job, std::function<void(bool)> done) {
  // The look, as the run's: every input read once to tell what it is in.
  auto found = std::make_shared<std::vector<std::optional<sorvika::Encoding>>>();
  Job look = [found](const StudyInputs& in, std::stop_token stop,
                     sorvika::RunProgress&) {
    for (const auto& path : in.paths()) {
      if (stop.stop_requested()) return;
      if (in.hold) in.hold(sorvika::WorkStep::look, found->size(), 0, stop);
      found->push_back(sorvika::named_encoding(path, stop));
    }
  };
  auto after_look = [this, found, inputs, job = std::move(job),
                     done = std::move(done)](bool stopped) mutable {
    if (stopped) {
      done(true);
      return;
    }
    EncodingAnswer encodings =
        encodings_to_read(encoding_asker, this, inputs.dir, inputs.names, *found);
    if (!encodings) {
      show_status("Nothing was read.");
      return;
    }
    inputs.encodings = std::move(*encodings);
    start_looked(std::move(inputs), std::move(job), std::move(done));
  };
  start_looked(std::move(inputs), std::move(look), std::move(after_look));
}

void StudyPage::start_looked(StudyInputs inputs, Job job,
                             std::function<void(bool)> done) {
  stop_ = std::stop_source();
  progress_.bytes = 0;
  progress_.files = 0;
  bytes_ = sorvika::input_bytes(sorvika::tasks_in_folder(inputs.dir, inputs.names));
  const std::uint64_t generation = ++generation_;
  done_ = std::move(done);
  set_working(true);
  try {
    worker_ = std::thread([this, inputs = std::move(inputs), job = std::move(job),
                           stop = stop_.get_token(), generation] {
      std::string error;
      try {
        job(inputs, stop, progress_);
      } catch (const std::bad_alloc&) {
        error = "Not enough memory for that. Close other programs, or choose "
                "fewer files.";
      } catch (const std::exception& e) {
        error = e.what();
      } catch (...) {
        error = "The work failed for an unknown reason.";
      }
      const bool stopped = stop.stop_requested();
      // The only call into wx from this thread: it queues an event.
      CallAfter([this, generation, error, stopped] {
        finished(generation, error, stopped);
      });
    });
  } catch (const std::system_error& e) {
    set_working(false);
    throw sorvika::Error(std::string("Cannot start the work: ") + e.what() + ".");
  }
}

void StudyPage::finished(std::uint64_t generation, const std::string& error,
                         bool stopped) {
  guarded([&] {
    if (generation != generation_) return;  // waited for already
    if (worker_.joinable()) worker_.join();
    set_working(false);
    if (!error.empty()) {
      show_status(error);
      report_error(error);
      return;
    }
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(stopped);
  });
}

void StudyPage::stop_and_wait() {
  if (!worker_.joinable()) return;
  stop_.request_stop();
  worker_.join();
  ++generation_;
}

void StudyPage::request_stop() {
  stop_.request_stop();
  start_button->Disable();  // until the work has ended
}

void StudyPage::set_working(bool working) {
  start_button->SetLabel(working ? wxString("Stop") : start_label_);
  start_button->Enable();
  progress_bar->SetValue(0);
  progress_bar->Show(working);
  if (working) {
    save_button->Disable();
    timer_.Start(kTickMilliseconds);
  } else {
    timer_.Stop();
  }
  Layout();
}

void StudyPage::tick(wxTimerEvent&) {
  const std::uint64_t done = std::min<std::uint64_t>(progress_.bytes, bytes_);
  const int value = bytes_ == 0 ? 0
                                : static_cast<int>(static_cast<double>(done) * kRange /
                                                   static_cast<double>(bytes_));
  if (value != progress_bar->GetValue()) progress_bar->SetValue(value);
}

std::optional<std::string> StudyPage::ask_save_path(const std::string& name) {
  return save_chooser(this, name);
}

void StudyPage::show_status(const std::string& text) {
  const wxString label = wxString::FromUTF8(text);
  status->SetLabelText(label);
  status->SetToolTip(label);
}

void StudyPage::report_error(const std::string& message) {
  error_reporter(this, message);
}

void StudyPage::guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::bad_alloc&) {
    show_status("Not enough memory for that. Close other programs, or choose "
                "fewer files.");
  } catch (const std::exception& e) {
    show_status(e.what());
  } catch (...) {
    show_status("Something went wrong; the window is still usable.");
  }
}
