// A run's progress on a terminal: one line redrawn in place a few times a
// second from the run's byte count, rather than a line per file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "run/run_progress.h"

namespace sorvika::cli {

// True when standard error is a terminal, where the line is drawn; logs
// and scripts get a line per file instead.
bool stderr_is_terminal();

// Its own thread draws, so the run's workers only add to two counters.
class ProgressLine {
 public:
  ProgressLine(const RunProgress& progress, std::uint64_t total_bytes, std::size_t total_files);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  // Draws the last state and ends the line, so what follows starts afresh.
  void finish();

 private:
  void draw_until_done();
  void draw();

  const RunProgress& progress_;
  const std::uint64_t total_bytes_;
  const std::size_t total_files_;
  const std::chrono::steady_clock::time_point began_;
  std::size_t drawn_length_ = 0;  // only the drawing thread, then finish()
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread drawer_;  // last: it starts once everything above is set
};

}  // namespace sorvika::cli
