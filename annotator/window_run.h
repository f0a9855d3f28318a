// The OK button's work away from the GUI thread: a look at what the inputs
// are in, then the tagging run, as one background job. The page is shown
// its progress at the job's ticks, and its outcome once it has ended; it
// knows nothing of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "background_job.h"
#include "read/text_decoding.h"
#include "run/run_progress.h"
#include "run/tag_run.h"
#include "tag/modes.h"
#include "write/layout_writer.h"

class WindowRun {
 public:
  struct Request {
    std::string dir;                 // UTF-8 folder of the inputs
    std::vector<std::string> names;  // the inputs, in list order
    sorvika::OutputFormat format;
    std::string words_file;          // UTF-8, "" for no own words
    // What each input is read in; empty to look first, and to end there
    // when some input is not UTF-8 (see Outcome::to_confirm).
    std::vector<sorvika::Encoding> encodings;
    std::string dicdir;  // UTF-8 folder of the dictionary chosen; "" for UniDic as found
  };

  struct Outcome {
    bool stopped = false;
    std::vector<std::size_t> written;  // indexes of the names, ascending
    std::string error;                 // empty when the run did not fail
    std::optional<std::size_t> own_words;  // how many, when a words file was used
    std::size_t own_word_forms = 0;        // the entries they became
    // Set when the inputs were only looked at and some are not UTF-8: what
    // each is in (nothing where no encoding could be told), for the user
    // to agree to or choose before the run itself.
    std::vector<std::optional<sorvika::Encoding>> to_confirm;
  };

  WindowRun();
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

  // Called on the GUI thread when a run has ended, after its thread has
  // been joined (running() is false by then).
  std::function<void(const Outcome&)> on_finished;
  // Called on the GUI thread at every tick while a run goes on.
  std::function<void()> on_tick;
  // A test seam that can hold the look and the run's blocks (see WorkHold);
  // set between runs only.
  sorvika::WorkHold hold;

  // Starts `request` on a worker thread. Throws sorvika::Error when no
  // thread can be started.
  void start(Request request);
  bool running() const { return job_.running(); }
  // Asks the run to end soon: the look stops between inputs, the run
  // between pieces of lines, and files in progress roll back.
  void request_stop() { job_.request_stop(); }
  bool stop_requested() const { return job_.stop_requested(); }
  // Asks the run to stop and waits for it; on_finished is not called. The
  // run also stops and is waited for when the WindowRun goes.
  void stop_and_wait() { job_.stop_and_wait(); }

  // The latest input whose tagging started, if any (any thread may ask).
  std::optional<std::size_t> latest_started() const;
  // How much of the inputs' bytes is tagged, in thousandths (all of them
  // when they are empty).
  int done_thousandths() const { return job_.done_thousandths().value_or(1000); }

 private:
  Outcome work(const Request& request, std::stop_token stop,
               sorvika::RunProgress& progress);

  static constexpr std::size_t kNoneStarted = static_cast<std::size_t>(-1);
  std::atomic<std::size_t> latest_started_{kNoneStarted};
  // Last: it goes first, and its work uses the members above.
  BackgroundJob<Outcome> job_;
};
