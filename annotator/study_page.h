// What the Counts and Concordance pages share: the files listed on the
// working page read with the dictionary, own words and encodings a tagging
// run would use, the work done as a background job as the run's is (the
// button becomes Stop, a bar shows the bytes read), and saving a table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/event.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include "annotator.h"
#include "background_job.h"
#include "encoding_prompt.h"
#include "guarded.h"
#include "read/text_decoding.h"
#include "run/run_progress.h"
#include "run/tag_run.h"
#include "tag/mecab_model.h"

// The files a count or a search reads, and how, as the working page has
// them when it starts.
struct StudyInputs {
  std::string dir;                 // UTF-8 folder of the files
  std::vector<std::string> names;  // as the working page lists them
  std::string words_file;          // UTF-8, "" for no own words
  std::string dicdir;              // UTF-8, "" for UniDic as found
  std::vector<sorvika::Encoding> encodings;  // one per name once looked at
  // The inputs as a run's tasks, each read in its encoding.
  std::vector<sorvika::TagTask> tasks() const;
  // Every file a count or search with `model` reads: the tasks' inputs, the
  // dictionary's files and the words file. A save may replace none.
  std::vector<std::filesystem::path> files_read(const sorvika::MecabModel& model,
                                                const std::vector<sorvika::TagTask>& tasks) const;
  // As the tagging run has them: as many workers as the machine has
  // cores, stopped by `stop`, adding to `progress`.
  sorvika::RunOptions run_options(std::stop_token stop,
                                  sorvika::RunProgress& progress) const;
  sorvika::WorkHold hold;  // the page's test seam, if any
  // Earlier outputs listed beside their inputs, which are not read (see
  // sorvika::leave_out_earlier_outputs); "" or the status's sentence.
  std::string left_out_note;
};

// "12,345": a count as the status line says it.
std::string with_commas(std::uint64_t n);

// The model a tagging run with `inputs` would use: the dictionary chosen,
// with the own words added.
std::unique_ptr<sorvika::MecabModel> study_model(const StudyInputs& inputs);

// How a page asks where to save a table: a full UTF-8 path, or nothing
// when the user cancelled. The program shows the Save dialog; tests supply
// the answer.
using SaveChooser = std::function<std::optional<std::string>(
    wxWindow* parent, const std::string& suggested_name)>;
// "Save as" for .csv and .xlsx; a name typed without either ending gets
// the ending of the type chosen.
// "Save as" offering `kinds` (a label and the ending it gives, such as
// {"CSV files (*.csv)", ".csv"}); a name typed without any of the endings
// gets that of the kind chosen.
struct SaveKind {
  std::string label;
  std::string ending;
};
std::optional<std::string> choose_path_with_dialog(wxWindow* parent, const std::string& title,
                                                   const std::string& suggested_name,
                                                   const std::vector<SaveKind>& kinds);
std::optional<std::string> choose_save_with_dialog(wxWindow* parent,
                                                   const std::string& suggested_name);

// A report-mode list that asks for its rows' text (wxLC_VIRTUAL), so that
// a hundred thousand rows cost nothing to show.
class StudyList : public wxListCtrl {
 public:
  explicit StudyList(wxWindow* parent);
  std::function<std::string(long row, long column)> row_text;

 protected:
  wxString OnGetItemText(long item, long column) const override;
};

class StudyPage : public wxPanel {
 public:
  ~StudyPage() override;

  // Test seams, as the working page has them.
  void set_encoding_asker(EncodingAsker asker) { encoding_asker = std::move(asker); }
  void set_error_reporter(ErrorReporter reporter) { error_reporter = std::move(reporter); }
  void set_save_chooser(SaveChooser chooser) { save_chooser = std::move(chooser); }
  void set_work_hold(sorvika::WorkHold hold) { work_hold_ = std::move(hold); }

  // True while a count, a search or a save goes on in the background.
  bool running() const { return job_.running(); }
  std::string status_text() const;
  // The controls Tab visits, in its order.
  std::vector<wxWindow*> tab_order() const;

  wxButton* start_button;  // "Count" or "Search"; "Stop" while working
  wxButton* save_button;   // "Save as CSV..."
  wxStaticText* status;
  wxGauge* progress_bar;

 protected:
  // The work: done on the worker thread; throws sorvika::Error for a
  // person. It may only touch what it owns and `progress`.
  using Job = std::function<void(const StudyInputs& inputs, std::stop_token stop,
                                 sorvika::RunProgress& progress)>;

  StudyPage(wxWindow* parent, Annotator* annotator, const wxString& start_label);

  // Lays out the row of controls with the button, status and bar at its end.
  wxBoxSizer* top_row(const std::vector<wxWindow*>& before);

  // The inputs as the working page has them now; throws sorvika::Error
  // when it lists none.
  StudyInputs current_inputs() const;

  // Looks at what the inputs are in, then runs `job`, on the worker; the
  // user is asked about inputs that are not UTF-8 first, as a run asks.
  // `done` is called on the GUI thread after it, with whether it was
  // stopped, unless it failed, which the status line and a message box
  // show.
  void start(StudyInputs inputs, Job job, std::function<void(bool stopped)> done);
  // Runs `job` on the worker without the look (inputs already looked at).
  void start_looked(StudyInputs inputs, Job job, std::function<void(bool stopped)> done);

  // Presses Start as a click does, unless work goes on.
  void press_start();

  // Asks the work to end soon; `done` then hears that it stopped.
  void request_stop();

  // Asks where to save, suggesting `name`; nothing when cancelled.
  std::optional<std::string> ask_save_path(const std::string& name);

  void show_status(const std::string& text);
  void report_error(const std::string& message);
  // Every handler is guarded (see guarded.h): a failure is shown here.
  const Tell to_status = [this](const std::string& text) { show_status(text); };

  wxWeakRef<Annotator> annotator_;
  wxString start_label_;

 private:
  // Runs `job`, after a look at the inputs when `look`.
  void run(StudyInputs inputs, Job job, std::function<void(bool stopped)> done, bool look);
  void set_working(bool working);
  void tick();

  EncodingAsker encoding_asker = ask_with_dialog;
  ErrorReporter error_reporter = report_with_message_box;
  SaveChooser save_chooser = choose_save_with_dialog;
  sorvika::WorkHold work_hold_;

  // The look's end: what the inputs are in when some is not UTF-8, for the
  // user to agree to before the work; nothing when the work was done.
  using Looked = std::optional<FoundEncodings>;
  BackgroundJob<Looked> job_;
};
