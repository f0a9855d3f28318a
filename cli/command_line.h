// What the commands share: UTF-8 arguments, the progress line, stopping
// on Ctrl+C as the window's Stop does, and how a run's failure is said.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <exception>
#include <iostream>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include "errors.h"
#include "fs/paths.h"
#include "run/run_progress.h"
#include "run/status.h"
#include "run/tag_run.h"

namespace {

// The arguments as UTF-8. On Windows, main's argv is in the ANSI code page,
// which cannot hold every Japanese file name: ask for the wide ones.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0,
                                      nullptr, nullptr);
    std::string arg(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr,
                        nullptr);
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// On a terminal, one line redrawn in place a few times a second from the
// run's byte count, rather than a line per file. Its own thread draws, so
// the run's workers only add to two counters.
class ProgressLine {
 public:
  ProgressLine(const sorvika::RunProgress& progress, std::uint64_t total_bytes,
               std::size_t total_files)
      : progress_(progress),
        total_bytes_(total_bytes),
        total_files_(total_files),
        began_(std::chrono::steady_clock::now()),
        drawer_([this] { draw_until_done(); }) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { finish(); }

  // Draws the last state and ends the line, so what follows starts afresh.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
    }
    wake_.notify_all();
    drawer_.join();
    draw();
    std::cerr << std::endl;
  }

 private:
  void draw_until_done() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      lock.unlock();
      draw();
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; });
    }
  }

  void draw() {
    const std::uint64_t bytes = progress_.bytes.load(std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - began_)
                               .count();
    std::string line = sorvika::progress_line(
        sorvika::percent_done(bytes, total_bytes_), progress_.files.load(),
        total_files_, sorvika::seconds_left(bytes, total_bytes_, seconds));
    // Spaces wipe what a longer earlier line left; no terminal escapes, so
    // that every console shows it.
    const std::size_t length = line.size();
    if (length < drawn_length_) line.append(drawn_length_ - length, ' ');
    drawn_length_ = length;
    std::cerr << '\r' << line << std::flush;
  }

  const sorvika::RunProgress& progress_;
  const std::uint64_t total_bytes_;
  const std::size_t total_files_;
  const std::chrono::steady_clock::time_point began_;
  std::size_t drawn_length_ = 0;  // only the drawing thread, then finish()
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread drawer_;  // last: it starts once everything above is set
};

// The signal that asked the run to stop (SIGINT or SIGTERM), 0 for none.
// Set from a signal handler, so only a lock-free atomic; a watcher thread
// turns it into a stop request, as the window's Stop button does.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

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

// Asks `stop` to stop once a signal has come, until it goes out of scope.
class SignalWatcher {
 public:
  explicit SignalWatcher(std::stop_source stop)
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
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;
  ~SignalWatcher() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once everything above is set
};

// The FILE arguments with every folder replaced by its .txt files.
std::vector<std::string> expand_folders(const std::vector<std::string>& given,
                                        std::string_view program) {
  std::vector<std::string> files;
  std::vector<std::string> empty_folders;
  for (const std::string& arg : given) {
    const std::filesystem::path path = sorvika::path_from_utf8(arg);
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
      files.push_back(arg);
      continue;
    }
    const auto found = sorvika::text_files_in(path);
    if (found.empty()) empty_folders.push_back(arg);
    for (const auto& file : found) files.push_back(sorvika::path_to_utf8(file));
  }
  // Nothing at all to read is a failure, not a run that did nothing.
  if (files.empty() && !empty_folders.empty()) {
    throw sorvika::InputError(sorvika::in_quotes(empty_folders.front()) +
                              " holds no .txt files, so there was nothing to read.");
  }
  for (const std::string& folder : empty_folders) {
    std::cerr << program << ": " << sorvika::in_quotes(folder) << " holds no .txt files."
              << std::endl;
  }
  return files;
}


}  // namespace
