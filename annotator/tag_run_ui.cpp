// The OK button: a tagging run on worker threads, one job per core. The
// GUI thread only starts it, shows the latest file started (polled, so
// that a thousand small files cost a few repaints rather than a thousand),
// and takes the outcome when the run tells it that it has finished.
#include <wx/app.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "annotator.h"
#include "dictionary.h"
#include "errors.h"
#include "modes.h"
#include "own_words.h"
#include "paths.h"
#include "status.h"
#include "tag_run.h"

namespace {
constexpr int kStatusMilliseconds = 100;
}  // namespace

Annotator::~Annotator() { stop_and_wait(); }

void Annotator::show_status(const std::string& text) {
  const wxString label = wxString::FromUTF8(text);
  info->SetLabelText(label);
  info->SetToolTip(label);
}

void Annotator::show_progress(const std::string& text) {
  // Only the label: a tooltip each time would cost the run a repaint more.
  info->SetLabelText(wxString::FromUTF8(text));
  info->UnsetToolTip();
}

void Annotator::set_running_controls(bool run) {
  openfiles->Enable(!run);
  type->Enable(!run);
  words_button->Enable(!run);
  words_clear->Enable(!run);
  tag_button->SetLabel(run ? "Stop" : "OK");
}

void Annotator::tag_click(wxEvent&) {
  guarded([&] {
    if (running()) {
      run_stop.request_stop();  // the run ends soon and says so
      tag_button->Disable();
      return;
    }
    start_run();
  });
}

void Annotator::start_run() {
  const sorvika::OutputFormat format = chosen_format();
  run_dir = text_dir;
  run_names.clear();
  for (size_t i = 0; i < source->GetItemCount(); ++i) {
    run_names.push_back(source->_getItemText(i));
  }
  std::vector<sorvika::TagTask> tasks =
      sorvika::tasks_in_folder(run_dir, run_names, sorvika::writes_table(format));
  run_outputs.clear();
  for (const auto& task : tasks) {
    run_outputs.push_back(sorvika::path_to_utf8(task.output.filename()));
  }
  run_stop = std::stop_source();
  latest_started = kNoneStarted;
  shown_started = kNoneStarted;
  set_running_controls(true);
  status_timer.Start(kStatusMilliseconds);
  try {
    run_thread = std::thread([this, tasks = std::move(tasks), format,
                              stop = run_stop.get_token(), words = words_file] {
      RunOutcome outcome;
      try {
        auto model = sorvika::load_unidic(sorvika::unidic_candidates());
        if (!words.empty()) {
          sorvika::PreparedWords prepared =
              sorvika::prepare_words(*model, sorvika::path_from_utf8(words));
          model = std::move(prepared.model);
          outcome.own_words = prepared.count;
        }
        sorvika::RunOptions options;
        options.jobs = std::max(1u, std::thread::hardware_concurrency());
        options.stop = stop;
        options.on_start = [this](std::size_t i) { latest_started = i; };
        sorvika::RunResult result =
            sorvika::run_tagging(*model, tasks, format, options);
        outcome.stopped = result.stopped;
        outcome.written = std::move(result.written);
      } catch (const std::exception& e) {
        outcome.error = e.what();
      } catch (...) {
        outcome.error = "The run failed for an unknown reason.";
      }
      // The only call into wx from this thread: it queues an event.
      CallAfter([this, outcome = std::move(outcome)] { finish_run(outcome); });
    });
  } catch (const std::system_error& e) {
    status_timer.Stop();
    set_running_controls(false);
    throw sorvika::Error(std::string("Cannot start tagging: ") + e.what() + ".");
  }
}

void Annotator::status_tick(wxTimerEvent&) {
  guarded([&] {
    const std::size_t latest = latest_started;
    if (latest == shown_started || latest >= run_names.size()) return;
    shown_started = latest;
    show_progress(sorvika::tagging_status(
        sorvika::join_native(run_dir, run_names[latest])));
  });
}

void Annotator::finish_run(const RunOutcome& outcome) {
  guarded([&] {
    if (run_thread.joinable()) run_thread.join();
    status_timer.Stop();
    if (closing) {
      // Rolled back: the hidden window may now close for good.
      if (wxWindow* top = top_window()) top->Close(true);
      return;
    }
    set_running_controls(false);
    tag_button->Enable();
    if (!outcome.error.empty()) {
      // Outputs written so far stay; the target list keeps the last run's.
      show_status(sorvika::stopped_status(outcome.error));
      error_reporter(this, outcome.error);
      return;
    }
    std::vector<std::string> tagged_files;
    for (std::size_t i : outcome.written) tagged_files.push_back(run_outputs[i]);
    if (outcome.stopped) {
      show_status(sorvika::stopped_by_user_status(tagged_files.size(),
                                                  run_outputs.size()));
    } else {
      std::string status(sorvika::kTaggingComplete);
      if (outcome.own_words) {
        status += ' ';
        status += sorvika::own_words_status(*outcome.own_words);
      }
      show_status(status);
    }
    target_dir = run_dir;
    target->SetListData(tagged_files);
    target->SetItemCount(tagged_files.size());
    target->Refresh();
  });
}

void Annotator::stop_and_wait() {
  if (!run_thread.joinable()) return;
  run_stop.request_stop();
  run_thread.join();
  status_timer.Stop();
}

wxWindow* Annotator::top_window() { return wxGetTopLevelParent(this); }

void Annotator::close_window(wxCloseEvent& event) {
  bool vetoed = false;
  guarded([&] {
    if (running() && event.CanVeto()) {
      // Never wait for the run here: the window goes at once, and closes
      // for good when the run has rolled back what is half done
      // (finish_run), so that no output is left half written.
      event.Veto();
      vetoed = true;
      closing = true;
      run_stop.request_stop();
      if (wxWindow* top = top_window()) top->Hide();
      return;
    }
    stop_and_wait();  // a close that cannot wait is rare: the app ends
  });
  if (!vetoed) event.Skip();
}
