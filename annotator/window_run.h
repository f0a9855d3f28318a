// The OK button's work away from the GUI thread: a look at what the inputs
// are in, then the tagging run, on one worker thread that tells the GUI
// thread only that it has finished. The page polls its progress and shows
// it; it knows nothing of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "read/text_decoding.h"
#include "run/run_progress.h"
#include "run/tag_run.h"
#include "tag/modes.h"
#include "write/layout_writer.h"

class WindowRun : public wxEvtHandler {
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

  WindowRun() = default;
  ~WindowRun() override;  // stops and waits
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

  // Called on the GUI thread when a run has ended, after its thread has
  // been joined (running() is false by then).
  std::function<void(const Outcome&)> on_finished;
  // A test seam that can hold the look and the run's blocks (see WorkHold);
  // set between runs only.
  sorvika::WorkHold hold;

  // Starts `request` on a worker thread. Throws sorvika::Error when no
  // thread can be started.
  void start(Request request);
  bool running() const { return thread_.joinable(); }
  // Asks the run to end soon: the look stops between inputs, the run
  // between pieces of lines, and files in progress roll back.
  void request_stop() { stop_.request_stop(); }
  bool stop_requested() const { return stop_.stop_requested(); }
  // Asks the run to stop and waits for it; on_finished is not called.
  void stop_and_wait();

  // The latest input whose tagging started, if any (any thread may ask).
  std::optional<std::size_t> latest_started() const;
  // How much of the inputs' bytes is tagged, in thousandths.
  int done_thousandths() const;

 private:
  Outcome work(const Request& request, std::stop_token stop);

  static constexpr std::size_t kNoneStarted = static_cast<std::size_t>(-1);
  std::thread thread_;
  std::stop_source stop_;  // a new one for each run
  std::atomic<std::size_t> latest_started_{kNoneStarted};
  sorvika::RunProgress progress_;  // added to by the run's workers
  std::uint64_t bytes_ = 0;        // the inputs' size as the run began
  std::uint64_t generation_ = 0;   // which run's end is awaited (GUI thread)
};
