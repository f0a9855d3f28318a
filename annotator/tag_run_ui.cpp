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
#include "dict/dictionary.h"
#include "errors.h"
#include "tag/modes.h"
#include "dict/own_words.h"
#include "fs/paths.h"
#include "run/status.h"
#include "run/tag_run.h"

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
  type->Enable(!run);
  words_button->Enable(!run);
  words_clear->Enable(!run);
  tag_button->SetLabel(run ? "Stop" : "OK");
  progress_bar->SetValue(0);
  progress_bar->Show(run);
  Layout();
  show_on_taskbar(this, run ? 0 : -1);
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
  run_format = chosen_format();
  run_dir = text_dir;
  run_names.clear();
  for (size_t i = 0; i < source->GetItemCount(); ++i) {
    run_names.push_back(source->_getItemText(i));
  }
  run_outputs.clear();
  for (const auto& task : sorvika::tasks_in_folder(
           run_dir, run_names, sorvika::writes_table(run_format))) {
    run_outputs.push_back(sorvika::path_to_utf8(task.output.filename()));
  }
  begin_run({});
}

void Annotator::begin_run(std::vector<sorvika::Encoding> encodings) {
  std::vector<sorvika::TagTask> tasks = sorvika::tasks_in_folder(
      run_dir, run_names, sorvika::writes_table(run_format));
  for (std::size_t i = 0; i < encodings.size() && i < tasks.size(); ++i) {
    tasks[i].encoding = encodings[i];
  }
  const bool look_first = encodings.empty();
  run_stop = std::stop_source();
  latest_started = kNoneStarted;
  shown_started = kNoneStarted;
  run_progress.bytes = 0;
  run_progress.files = 0;
  run_bytes = sorvika::input_bytes(tasks);
  set_running_controls(true);
  status_timer.Start(kStatusMilliseconds);
  try {
    run_thread = std::thread([this, tasks = std::move(tasks), format = run_format,
                              stop = run_stop.get_token(), words = words_file,
                              look_first]() mutable {
      RunOutcome outcome;
      try {
        if (look_first) {
          // Reading every input to tell its encoding is no work for the
          // GUI thread; the question waits for it.
          sorvika::choose_encodings(tasks, sorvika::EncodingChoice::automatic,
                                    sorvika::Encoding::utf8, stop);
          if (std::any_of(tasks.begin(), tasks.end(), [](const auto& t) {
                return t.encoding != sorvika::Encoding::utf8;
              })) {
            for (const auto& t : tasks) outcome.to_confirm.push_back(t.encoding);
          }
        }
        if (outcome.to_confirm.empty()) {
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
          options.progress = &run_progress;
          sorvika::RunResult result =
              sorvika::run_tagging(*model, tasks, format, options);
          outcome.stopped = result.stopped;
          outcome.written = std::move(result.written);
        }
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

void Annotator::confirm_encodings(
    const std::vector<sorvika::Encoding>& encodings) {
  std::vector<FileEncoding> named;
  for (std::size_t i = 0; i < encodings.size() && i < run_names.size(); ++i) {
    if (encodings[i] != sorvika::Encoding::utf8) {
      named.push_back({run_names[i], std::string(sorvika::encoding_name(encodings[i]))});
    }
  }
  if (run_stop.stop_requested() || !encoding_asker(this, named)) {
    show_status("Nothing was tagged.");
    return;
  }
  begin_run(encodings);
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
    if (closing) {
      // Rolled back: the hidden window may now close for good.
      if (wxWindow* top = top_window()) top->Close(true);
      return;
    }
    set_running_controls(false);
    tag_button->Enable();
    if (!outcome.to_confirm.empty()) {
      confirm_encodings(outcome.to_confirm);
      return;
    }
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
