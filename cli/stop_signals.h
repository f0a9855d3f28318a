// Stopping a command as the window's Stop does: on Ctrl+C, SIGTERM or a
// reader of the output that went away, a stop request; on a second Ctrl+C,
// the end at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace sorvika::cli {

// The signal that asked the command to stop (SIGINT, SIGTERM, SIGPIPE), 0
// for none. Set from a signal handler, so only a lock-free atomic.
extern std::atomic<int> stop_signal;

// Installs the handlers that set stop_signal.
void catch_stop_signals();

// Asks `stop` to stop once a signal has come, until it goes out of scope:
// a watcher thread, as signal handlers may do next to nothing.
class SignalWatcher {
 public:
  explicit SignalWatcher(std::stop_source stop);
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;
  ~SignalWatcher();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once everything above is set
};

}  // namespace sorvika::cli
