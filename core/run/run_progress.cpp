/*
 * Turns byte counts and elapsed time into the numbers and wording of a progress report. The
 * functions share no state and work only from their arguments. What percent_done and seconds_left
 * return fits progress_line, which words the time through duration_text.
 */
#include "run/run_progress.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "fs/paths.h"
#include "run/tag_run.h"

namespace sorvika {

std::uint64_t input_bytes(const std::vector<TagTask>& tasks) {
  std::uint64_t total = 0;
  for (const auto& task : tasks) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(os_path(task.input), ec);
    // On an error file_size returns the largest uintmax_t, which would wrap the sum.
    if (!ec) total += size;
  }
  return total;
}

int percent_done(std::uint64_t done, std::uint64_t total) {
  if (total == 0 || done >= total) return 100;
  // In floating point: done * 100 could overflow for huge totals.
  return static_cast<int>(static_cast<double>(done) * 100.0 /
                          static_cast<double>(total));
}

std::optional<double> seconds_left(std::uint64_t done, std::uint64_t total,
                                   double seconds_so_far) {
  // The first second and the first hundredth say little about the pace.
  if (done == 0 || seconds_so_far < 1.0 ||
      static_cast<double>(done) < static_cast<double>(total) / 100.0) {
    return std::nullopt;
  }
  // Comes before the subtraction below, which is unsigned and would wrap if done had passed total.
  if (done >= total) return 0.0;
  // 250 of 1000 bytes after 10 s gives 10 * 750 / 250 = 30 s.
  return seconds_so_far * static_cast<double>(total - done) /
         static_cast<double>(done);
}

namespace {

std::string duration_text(double seconds) {
  // Rounded up before the unit is chosen, so 59.2 becomes 60 and reads "1 min 0 s".
  const auto s = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) {
    return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  }
  // Leftover seconds are dropped: 3700 gives 3700 % 3600 / 60 = 1, so "1 h 1 min".
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

}  // namespace

std::string progress_line(int percent, std::size_t files_done,
                          std::size_t files_total,
                          std::optional<double> seconds_to_go) {
  std::string line = "Tagging: " + std::to_string(percent) + "%, " +
                     std::to_string(files_done) + " of " +
                     std::to_string(files_total) +
                     (files_total == 1 ? " file" : " files");
  if (seconds_to_go) line += ", about " + duration_text(*seconds_to_go) + " left";
  return line;
}

}  // namespace sorvika
