// The working page: choose files, preview them, tag them.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "file_chooser.h"
#include "my_list_box.h"
#include "run_progress.h"

// Shows a failure's whole message to the user, beyond the status line.
using ErrorReporter = std::function<void(wxWindow* parent, const std::string& message)>;
void report_with_message_box(wxWindow* parent, const std::string& message);

class Annotator : public wxPanel {
 public:
  explicit Annotator(wxWindow* parent);
  ~Annotator() override;

  // Replaces the file dialog (for tests).
  void set_file_chooser(FileChooser chooser) { file_chooser = std::move(chooser); }
  // Replaces the message box that shows failures (for tests).
  void set_error_reporter(ErrorReporter reporter) { error_reporter = std::move(reporter); }
  // How files reached the page other than through Files: dropped on the
  // source list, or handed to the program when it started (a file
  // manager's "Open with", "Send to", a drop on the program's icon).
  enum class HandedBy { drop, start };
  // Chooses `paths` (full, UTF-8) as Files would: the .txt ones in any
  // case, all of one folder; otherwise nothing changes and the status line
  // says why.
  void choose_handed_files(const std::vector<std::string>& paths, HandedBy by);
  // True while a tagging run goes on in the background.
  bool running() const { return run_thread.joinable(); }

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
  void status_tick(wxTimerEvent& event);

  // Every handler is an edge: whatever `action` throws is shown in the
  // status line, and the window stays usable.
  template <typename Action>
  void guarded(Action&& action);

  // Lists `paths` (full, UTF-8) as the chosen files and previews the first.
  void choose_files(std::vector<std::string> paths);
  // Shows the list's selected file; does nothing without a selection or
  // when the file cannot be read (the earlier preview stays).
  void preview_selection(const MyListBox& list);
  void show_status(const std::string& text);
  void show_progress(const std::string& text);

  // The run: started on a worker thread, which tells the GUI thread only
  // that it has finished (finish_run); progress is polled by a timer.
  struct RunOutcome {
    bool stopped = false;
    std::vector<std::size_t> written;
    std::string error;  // empty when the run did not fail
  };
  void start_run();
  void finish_run(const RunOutcome& outcome);
  // Asks a run to stop and waits for it (files in progress roll back).
  void stop_and_wait();
  void set_running_controls(bool run);
  // Moves the progress bar (and the taskbar button's) to the run's count.
  void show_run_progress();

  FileChooser file_chooser = choose_with_dialog;
  ErrorReporter error_reporter = report_with_message_box;

  std::thread run_thread;
  std::atomic<bool> stop_requested{false};
  static constexpr std::size_t kNoneStarted = static_cast<std::size_t>(-1);
  std::atomic<std::size_t> latest_started{kNoneStarted};
  std::size_t shown_started = kNoneStarted;
  std::string run_dir;                 // text_dir as the run began
  std::vector<std::string> run_names;  // the listed names as the run began
  std::vector<std::string> run_outputs;
  sorvika::RunProgress run_progress;  // added to by the run's workers
  std::uint64_t run_bytes = 0;        // the inputs' size as the run began
  wxTimer status_timer;
};

template <typename Action>
void Annotator::guarded(Action&& action) {
  try {
    action();
  } catch (const std::bad_alloc&) {
    show_status("Not enough memory for that. Close other programs, or "
                "choose smaller files.");
  } catch (const std::exception& e) {
    show_status(e.what());
  } catch (...) {
    show_status("Something went wrong; the window is still usable.");
  }
}
