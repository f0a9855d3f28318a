// The working page: choose files, preview them, tag them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "encoding_prompt.h"
#include "file_chooser.h"
#include "guarded.h"
#include "write/layout_writer.h"
#include "my_list_box.h"
#include "tag/modes.h"
#include "read/text_decoding.h"
#include "read/text_reader.h"
#include "window_run.h"

// Shows a failure's whole message to the user, beyond the status line.
using ErrorReporter = std::function<void(wxWindow* parent, const std::string& message)>;
void report_with_message_box(wxWindow* parent, const std::string& message);

class Annotator : public wxPanel {
 public:
  explicit Annotator(wxWindow* parent);
  ~Annotator() override;

  // Replaces the file dialog (for tests).
  void set_file_chooser(FileChooser chooser) { file_chooser = std::move(chooser); }
  // Replaces the question about files that are not UTF-8 (for tests).
  void set_encoding_asker(EncodingAsker asker) { encoding_asker = std::move(asker); }
  // Replaces the message box that shows failures (for tests).
  void set_error_reporter(ErrorReporter reporter) { error_reporter = std::move(reporter); }
  // Holds the run's work where a test needs it (see sorvika::WorkHold).
  void set_work_hold(sorvika::WorkHold hold) { window_run.hold = std::move(hold); }
  // How much of a file the preview shows (smaller for tests).
  void set_preview_limits(sorvika::PreviewLimits limits) { preview_limits = limits; }
  // How files reached the page other than through Files: dropped on the
  // source list, or handed to the program when it started (a file
  // manager's "Open with", "Send to", a drop on the program's icon).
  enum class HandedBy { drop, start };
  // Chooses `paths` (full, UTF-8) as Files would: the .txt ones in any
  // case, all of one folder; otherwise nothing changes and the status line
  // says why.
  void choose_handed_files(const std::vector<std::string>& paths, HandedBy by);
  // The page's controls in the order Tab moves along them: the screen's.
  std::vector<wxWindow*> tab_order() const;
  // True while a tagging run goes on in the background.
  bool running() const { return window_run.running(); }

  // Choices beyond the ten modes, made on the Options page. A layout in
  // effect is what OK writes instead of the chosen mode; the mode chooser
  // is disabled meanwhile, and the status line says so.
  // Choices that come back from an earlier start are set with `announce`
  // false: the status line stays as the page starts.
  void set_layout(const sorvika::Layout& layout, bool in_effect, bool announce = true);
  const sorvika::Layout& layout() const { return chosen_layout; }
  bool layout_in_effect() const { return layout_chosen; }
  // The user's own words: a checked words file and how many words it has;
  // "" for none.
  void set_own_words(const std::string& file, std::size_t count, bool announce = true);
  const std::string& own_words() const { return words_file; }
  // The dictionary runs load: its folder (UTF-8) and the name it is shown
  // by, or "" for the one found without a choice.
  void set_dictionary(const std::string& folder, const std::string& name,
                      bool announce = true);
  const std::string& dictionary() const { return dictionary_dir; }
  // "Options in effect: ..." naming those choices, or "" without any.
  std::string options_note() const;
  // Called on the GUI thread after any of those choices is set.
  std::function<void()> on_options;
  // What a run started now writes: the chosen mode, or the layout.
  sorvika::OutputFormat chosen_format() const;
  // The input file last previewed (UTF-8 path), "" before any.
  const std::string& previewed_input() const { return previewed_input_path; }
  // Called on the GUI thread whenever previewed_input() changes.
  std::function<void()> on_previewed_input;
  // Previews `name` of folder `dir` as a click on its row would, and
  // selects line `line` (from 1) in the preview, scrolled into view. A file
  // no longer listed, or a line past what the preview shows, is said in
  // the status line.
  void show_line(const std::string& dir, const std::string& name,
                 std::uint64_t line);

  std::string text_dir;  // UTF-8 folder of the last chosen files
  wxButton* openfiles;
  wxComboBox* type;
  wxButton* tag_button;
  wxStaticText* info;
  // Shown only during a run: how much of the inputs' bytes is tagged, in
  // thousandths.
  wxGauge* progress_bar;
  static constexpr int kProgressRange = 1000;
  MyListBox* source;
  MyListBox* target;
  wxTextCtrl* prompt;
  wxBoxSizer* vsizer;
  wxBoxSizer* top_hsizer;
  wxBoxSizer* mid_hsizer;

 private:
  void load_click(wxEvent& event);
  void source_click(wxEvent& event);
  void target_click(wxEvent& event);
  void tag_click(wxEvent& event);
  void drop_files(wxDropFilesEvent& event);
  void close_window(wxCloseEvent& event);
  void tab_key(wxKeyEvent& event);
  void status_tick();

  // Every handler is guarded (see guarded.h): a failure is shown here.
  const Tell to_status = [this](const std::string& text) { show_status(text); };

  // Keeps in `paths` only existing regular files, and names the others in
  // the status line. False when none is left.
  bool keep_only_files(std::vector<std::string>& paths);
  // Lists `paths` (full, UTF-8) as the chosen files and previews the first.
  void choose_files(std::vector<std::string> paths);
  // Shows the list's selected file, named in `folder`, and takes the other
  // list's highlight away; does nothing without a selection. A file that
  // cannot be read leaves the earlier preview and its highlight, and the
  // status line says why.
  void preview_selection(MyListBox* list, const std::string& folder);
  // Highlights `row` of `list` (none: nullptr) as the file the preview
  // shows, and no row of the other list.
  void highlight(MyListBox* list, int row);
  // Shows `file` as the preview; a file that is not UTF-8 but in an
  // encoding that can be named is shown decoded, and the status says so.
  void show_file_preview(const std::filesystem::path& file);
  void show_status(const std::string& text);
  void show_progress(const std::string& text);

  // Shows the options note (or nothing, without options) unless a run
  // has the status line.
  void show_options_note();

  // The run (see WindowRun): started here, its progress shown at its
  // ticks, its outcome shown when it tells that it has finished.
  void start_run();
  void begin_run(std::vector<sorvika::Encoding> encodings);
  // Asks what the inputs that are not UTF-8 are read in; tags them so.
  void confirm_encodings(const std::vector<std::optional<sorvika::Encoding>>& found);
  void finish_run(const WindowRun::Outcome& outcome);
  // The top-level window this page closes with.
  wxWindow* top_window();
  void set_running_controls(bool run);
  // Moves the progress bar (and the taskbar button's) to the run's count.
  void show_run_progress();

  void set_previewed_input(std::string path);

  sorvika::Layout chosen_layout;
  bool layout_chosen = false;
  std::string words_file;  // UTF-8 path, "" for none
  std::string dictionary_dir;   // UTF-8 folder, "" for the one found
  std::string dictionary_name;  // as the Options page shows it
  std::string run_dictionary_name;  // dictionary_name as the run began
  std::size_t words_count = 0;
  std::string previewed_input_path;
  // The row whose file the preview shows; nullptr for none.
  MyListBox* shown_list = nullptr;
  int shown_row = wxNOT_FOUND;
  FileChooser file_chooser = choose_with_dialog;
  ErrorReporter error_reporter = report_with_message_box;
  EncodingAsker encoding_asker = ask_with_dialog;
  bool status_shows_encoding = false;  // "Shown as ..." for the preview
  sorvika::PreviewLimits preview_limits;

  WindowRun window_run;
  // The window was closed during a run: it is hidden, and closes for good
  // once the run has rolled back.
  bool closing = false;
  std::optional<std::size_t> shown_started;
  std::string run_dir;                 // text_dir as the run began
  std::vector<std::string> run_names;  // the listed names as the run began
  std::vector<std::string> run_outputs;
  std::string run_note;                // options_note() as the run began
  // Listed files left out as earlier outputs of other listed inputs.
  std::size_t run_left_out = 0;
  // The folder of the outputs in the target list, which a later choice of
  // files elsewhere does not change.
  std::string target_dir;
  sorvika::OutputFormat run_format;  // as the run began
};
