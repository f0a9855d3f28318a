#include "stop_signals.h"

#include <chrono>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sorvika::cli {

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

namespace {

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
  // Ctrl+C and Ctrl+Break stop; closing the console is left to Windows.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (stop_signal.exchange(SIGINT) != 0) ExitProcess(128 + SIGINT);
  return TRUE;
}
#else
extern "C" void on_stop_signal(int signal) {
  // A reader of the output that went away (`| head`) stops the run as
  // Ctrl+C does; every later write to it raises this again.
  if (signal == SIGPIPE) {
    int none = 0;
    stop_signal.compare_exchange_strong(none, SIGPIPE);
    return;
  }
  // A second one ends at once, as users expect of a second Ctrl+C (the
  // next run or save into the folder takes away what is left).
  if (stop_signal.exchange(signal) != 0) _exit(128 + signal);
}
#endif

}  // namespace

void catch_stop_signals() {
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGPIPE, &action, nullptr);
#endif
}

SignalWatcher::SignalWatcher(std::stop_source stop)
    : thread_([this, stop]() mutable {
        std::unique_lock lock(mutex_);
        while (!done_) {
          if (stop_signal.load() != 0) {
            stop.request_stop();
            return;
          }
          wake_.wait_for(lock, std::chrono::milliseconds(50));
        }
      }) {}

SignalWatcher::~SignalWatcher() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace sorvika::cli
