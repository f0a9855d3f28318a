/*
 * Redraws one status line from a thread of its own until finish() stops it. The thread reads the
 * run's counters without the mutex, which guards only `done_`. finish() sets that flag, wakes and
 * joins the thread, then draws once more itself, so the last state shown is the one at the end.
 */
#include "progress_line.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sorvika::cli {

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

ProgressLine::ProgressLine(const RunProgress& progress, std::uint64_t total_bytes,
                           std::size_t total_files)
    : progress_(progress),
      total_bytes_(total_bytes),
      total_files_(total_files),
      began_(std::chrono::steady_clock::now()),
      drawer_([this] { draw_until_done(); }) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::finish() {
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor's after an explicit finish(), ends here; joining the
    // thread twice would throw.
    if (done_) return;
    done_ = true;
  }
  wake_.notify_all();
  drawer_.join();
  draw();
  std::cerr << std::endl;
}

void ProgressLine::draw_until_done() {
  std::unique_lock lock(mutex_);
  while (!done_) {
    // Drawing happens outside the lock, so a slow terminal does not keep finish() from setting
    // `done_`.
    lock.unlock();
    draw();
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; });
  }
}

void ProgressLine::draw() {
  const std::uint64_t bytes = progress_.bytes.load(std::memory_order_relaxed);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  std::string line = progress_line(percent_done(bytes, total_bytes_), progress_.files.load(),
                                   total_files_, seconds_left(bytes, total_bytes_, seconds));
  // Spaces wipe what a longer earlier line left; no terminal escapes, so
  // that every console shows it.
  const std::size_t length = line.size();
  // A 40-character line after one of 46 gets 6 spaces. The length kept is the one without padding.
  if (length < drawn_length_) line.append(drawn_length_ - length, ' ');
  drawn_length_ = length;
  std::cerr << '\r' << line << std::flush;
}

}  // namespace sorvika::cli
