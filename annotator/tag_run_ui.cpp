// The OK button: a tagging run on worker threads, one job per core. The
// GUI thread only starts it, shows the latest file started (polled, so
// that a thousand small files cost a few repaints rather than a thousand),
// and takes the outcome when the run tells it that it has finished.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/toplevel.h>
#if defined(__WXMSW__) && wxUSE_TASKBARBUTTON
#include <wx/taskbarbutton.h>
#endif

#include <algorithm>
#include <system_error>
#include <thread>

#include "annotator.h"
#include "dictionary.h"
#include "errors.h"
#include "modes.h"
#include "paths.h"
#include "status.h"
#include "tag_run.h"

namespace {
constexpr int kStatusMilliseconds = 100;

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
  tag_button->SetLabel(run ? "Stop" : "OK");
  progress_bar->SetValue(0);
  progress_bar->Show(run);
  Layout();
  show_on_taskbar(this, run ? 0 : -1);
}

void Annotator::tag_click(wxEvent&) {
  guarded([&] {
    if (running()) {
      stop_requested = true;  // the run ends soon and says so
      tag_button->Disable();
      return;
    }
    start_run();
  });
}

void Annotator::start_run() {
  const sorvika::Mode mode =
      sorvika::mode_from_label(type->GetValue().utf8_string());
  run_dir = text_dir;
  run_names.clear();
  for (size_t i = 0; i < source->GetItemCount(); ++i) {
    run_names.push_back(source->_getItemText(i));
  }
  std::vector<sorvika::TagTask> tasks =
      sorvika::tasks_in_folder(run_dir, run_names);
  run_outputs.clear();
  for (const auto& task : tasks) {
    run_outputs.push_back(sorvika::path_to_utf8(task.output.filename()));
  }
  stop_requested = false;
  latest_started = kNoneStarted;
  shown_started = kNoneStarted;
  run_progress.bytes = 0;
  run_progress.files = 0;
  run_bytes = sorvika::input_bytes(tasks);
  set_running_controls(true);
  status_timer.Start(kStatusMilliseconds);
  try {
    run_thread = std::thread([this, tasks = std::move(tasks), mode] {
      RunOutcome outcome;
      try {
        const auto model = sorvika::load_unidic(sorvika::unidic_candidates());
        sorvika::RunOptions options;
        options.jobs = std::max(1u, std::thread::hardware_concurrency());
        options.stop = &stop_requested;
        options.on_start = [this](std::size_t i) { latest_started = i; };
        options.progress = &run_progress;
        sorvika::RunResult result =
            sorvika::run_tagging(*model, tasks, mode, options);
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

void Annotator::show_run_progress() {
  const std::uint64_t done = std::min<std::uint64_t>(run_progress.bytes, run_bytes);
  const int value =
      run_bytes == 0 ? kProgressRange
                     : static_cast<int>(static_cast<double>(done) * kProgressRange /
                                        static_cast<double>(run_bytes));
  if (value == progress_bar->GetValue()) return;  // no repaint for nothing
  progress_bar->SetValue(value);
  show_on_taskbar(this, value);
}

void Annotator::status_tick(wxTimerEvent&) {
  guarded([&] {
    show_run_progress();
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
      show_status(std::string(sorvika::kTaggingComplete));
    }
    target->SetListData(tagged_files);
    target->SetItemCount(tagged_files.size());
    target->Refresh();
  });
}

void Annotator::stop_and_wait() {
  if (!run_thread.joinable()) return;
  stop_requested = true;
  run_thread.join();
  status_timer.Stop();
}

void Annotator::close_window(wxCloseEvent& event) {
  // Closing stops the run as Stop does, waits for it to roll back what is
  // half done, then lets the window close.
  guarded([&] { stop_and_wait(); });
  event.Skip();
}
