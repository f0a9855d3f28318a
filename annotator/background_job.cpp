#include "background_job.h"

#include <algorithm>
#include <system_error>

#include "errors.h"

JobThread::JobThread() : timer_(this) {
  Bind(wxEVT_TIMER, &JobThread::tick, this, timer_.GetId());
}

JobThread::~JobThread() { stop_and_wait(); }

void JobThread::launch(Body body, Deliver deliver, std::uint64_t total_bytes) {
  if (running()) throw sorvika::Error("The earlier work is still under way.");
  stop_ = std::stop_source();
  progress_.bytes = 0;
  progress_.files = 0;
  total_bytes_ = total_bytes;
  const std::uint64_t generation = ++generation_;
  deliver_ = std::move(deliver);
  try {
    thread_ = std::thread([this, body = std::move(body), stop = stop_.get_token(), generation] {
      body(stop, progress_);
      const bool stopped = stop.stop_requested();
      // The only call into wx from this thread: it queues an event, which
      // the job's end drops unseen when it is waited for instead.
      CallAfter([this, generation, stopped] { ended(generation, stopped); });
    });
  } catch (const std::system_error& e) {
    deliver_ = nullptr;
    throw sorvika::Error(std::string("Cannot start the work: ") + e.what() + ".");
  }
  if (on_tick) timer_.Start(kTickMilliseconds);
}

void JobThread::ended(std::uint64_t generation, bool stopped) {
  if (generation != generation_) return;  // waited for already
  if (thread_.joinable()) thread_.join();
  timer_.Stop();
  // Moved out first: the handler may start the next work, which brings
  // its own.
  Deliver deliver = std::move(deliver_);
  deliver_ = nullptr;
  try {
    if (deliver) deliver(stopped);
  } catch (...) {
    // The handlers' failures are told by the handlers' own edge.
  }
}

void JobThread::stop_and_wait() {
  timer_.Stop();
  if (!thread_.joinable()) return;
  stop_.request_stop();
  thread_.join();
  ++generation_;  // its end, queued or not, is not handed back
  deliver_ = nullptr;
}

std::optional<int> JobThread::done_thousandths() const {
  if (total_bytes_ == 0) return std::nullopt;
  const std::uint64_t done = std::min<std::uint64_t>(progress_.bytes, total_bytes_);
  return static_cast<int>(static_cast<double>(done) * 1000 /
                          static_cast<double>(total_bytes_));
}

void JobThread::tick(wxTimerEvent&) {
  try {
    if (on_tick) on_tick();
  } catch (...) {
    // A tick that cannot be shown is skipped; the next one may be.
  }
}
