// How far a tagging run has got, counted in bytes of the inputs so that one
// big file moves it as steadily as many small ones. The run adds to it on
// its workers; the window and the command read it from another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvika {

struct TagTask;

struct RunProgress {
  // Input bytes whose output has been written (a whole file's bytes once
  // its output is complete).
  std::atomic<std::uint64_t> bytes{0};
  // Files whose output is complete.
  std::atomic<std::size_t> files{0};
};

// The inputs' sizes added up; a file that cannot be looked at counts 0 (the
// run itself says what is wrong with it).
std::uint64_t input_bytes(const std::vector<TagTask>& tasks);

// `done` of `total` as a whole percentage, rounded down, at most 100; an
// empty total is 100.
int percent_done(std::uint64_t done, std::uint64_t total);

// Seconds still to go at the pace so far, or nothing while too little is
// done to tell.
std::optional<double> seconds_left(std::uint64_t done, std::uint64_t total,
                                   double seconds_so_far);

// "Tagging: 47%, 3 of 10 files, about 1 min 20 s left": the command's
// progress line (the estimate only once there is one).
std::string progress_line(int percent, std::size_t files_done,
                          std::size_t files_total,
                          std::optional<double> seconds_to_go);

}  // namespace sorvika
