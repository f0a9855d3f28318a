// Work for the window on a thread of its own, so that the GUI thread stays
// free: the run, a page's count or search, the Columns sample, the reading
// of a words file. The work is told its stop and adds to a progress that
// the GUI thread is shown at every tick; what it returns, or the message
// for a person of what it threw, comes back on the GUI thread once its
// thread is joined. The work must not call the toolkit: the job's only
// call into wx from the worker queues the news that the work has ended.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include <wx/event.h>
#include <wx/timer.h>

#include "guarded.h"
#include "run/run_progress.h"

// What every job has, whatever its work returns: the thread, its stop,
// its progress and the tick that shows it.
class JobThread : public wxEvtHandler {
 public:
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // True from the start until the work's end has been handed back (or
  // waited for): a page is busy that long.
  bool running() const { return thread_.joinable(); }
  // Asks the work to end soon; it is told through its stop token, and its
  // end is still handed back.
  void request_stop() { stop_.request_stop(); }
  // Whether the latest work was asked to stop (still so after its end).
  bool stop_requested() const { return stop_.stop_requested(); }
  // Asks the work to stop and waits for its thread; its end is not handed
  // back. Called by the destructor: a job may go while its work runs.
  void stop_and_wait();

  // What the work has counted, in bytes of its inputs, in thousandths of
  // the total it was started with; nothing for a total of nought, which
  // a page shows as it sees fit.
  std::optional<int> done_thousandths() const;
  // Called on the GUI thread every tick while work goes on, to show how
  // far it is. Nothing it throws leaves the job.
  std::function<void()> on_tick;
  static constexpr int kTickMilliseconds = 100;

 protected:
  using Body = std::function<void(std::stop_token stop, sorvika::RunProgress& progress)>;
  using Deliver = std::function<void(bool stopped)>;

  JobThread();
  ~JobThread() override;

  // Runs `body` on a new thread with a new stop and a progress at nought;
  // once it has returned, `deliver` is called on the GUI thread with
  // whether a stop was asked for by then. Throws sorvika::Error when no
  // thread can be started, and when work is under way already.
  void launch(Body body, Deliver deliver, std::uint64_t total_bytes);

 private:
  void ended(std::uint64_t generation, bool stopped);
  void tick(wxTimerEvent& event);

  std::thread thread_;
  std::stop_source stop_;  // a new one for each work
  sorvika::RunProgress progress_;  // added to by the work
  std::uint64_t total_bytes_ = 0;
  std::uint64_t generation_ = 0;  // which work's end is awaited
  Deliver deliver_;
  wxTimer timer_;
};

// A job whose work returns a `Result`.
template <typename Result>
class BackgroundJob : public JobThread {
 public:
  using Work = std::function<Result(std::stop_token stop, sorvika::RunProgress& progress)>;
  // Called with what the work returned, and whether it was asked to stop.
  using OnResult = std::function<void(Result result, bool stopped)>;
  // Called with the message of what the work threw, or of what `on_result`
  // threw in turn.
  using OnError = std::function<void(const std::string& message)>;

  BackgroundJob() = default;

  // Starts `work`; its end comes back to one of the two handlers, on the
  // GUI thread, unless the job is waited for first. A handler may start
  // the job again. `total_bytes` is what done_thousandths() counts up to.
  void start(Work work, OnResult on_result, OnError on_error, std::uint64_t total_bytes = 0) {
    auto ending = std::make_shared<Ending>();
    launch(
        [work = std::move(work), ending](std::stop_token stop, sorvika::RunProgress& progress) {
          try {
            ending->made.emplace(work(stop, progress));
          } catch (...) {
            ending->error = std::current_exception();
          }
        },
        [ending, on_result = std::move(on_result), on_error = std::move(on_error)](bool stopped) {
          try {
            if (!ending->made) {
              tell_failure(on_error, ending->error);
            } else if (on_result) {
              on_result(std::move(*ending->made), stopped);
            }
          } catch (...) {
            tell_failure(on_error, std::current_exception());
          }
        },
        total_bytes);
  }

 private:
  // Written by the worker before it says it has ended, read after.
  struct Ending {
    std::optional<Result> made;
    std::exception_ptr error;
  };
};
