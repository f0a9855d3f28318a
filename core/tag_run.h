// The tagging run: every input read strictly, analysed line by line and
// written beside itself as a "_TAG" output (see OutputWriter), with as many
// workers as asked for, which can be stopped from another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line_tagger.h"
#include "mecab_model.h"
#include "modes.h"
#include "run_progress.h"

namespace sorvika {

struct TagTask {
  std::filesystem::path input;
  std::filesystem::path output;
};

// Tasks for names in one folder, as the page lists them: the input is
// `dir` + "/" + name, the output sits beside it.
std::vector<TagTask> tasks_in_folder(std::string_view dir,
                                     const std::vector<std::string>& names);

// The task for one path given on its own (its output beside it).
TagTask task_for_path(const std::filesystem::path& input);

// Appends the result of line `line_number` (counted from 1) to `out` as
// the output's text has it (see OutputWriter). A line MeCab cannot analyse
// is an AnalysisError naming the file, the line and its length.
void append_line(LineTagger& tagger, std::string_view line,
                 std::uint64_t line_number, const Mode& mode,
                 const TagTask& task, std::string& out);

inline constexpr std::size_t kBlockBytes = std::size_t{1} << 18;

// Called with a task's index just before its work starts, in list order.
// It runs on the run's worker threads, several at once: it must be
// thread-safe and quick, and it must not call the GUI toolkit.
using OnFileStart = std::function<void(std::size_t index)>;

struct RunOptions {
  // Worker threads; the calling thread is one of them.
  unsigned jobs = 1;
  OnFileStart on_start;
  // Set from any thread to stop: no further file starts, and files in
  // progress are abandoned, leaving their earlier outputs as they were.
  const std::atomic<bool>* stop = nullptr;
  // Added to as outputs are written, for whoever shows progress.
  RunProgress* progress = nullptr;
  // Each file is cut into blocks of lines of about this size; a worker
  // with no file of its own analyses blocks of another's.
  std::size_t block_bytes = kBlockBytes;
  // Lines longer than this are analysed in pieces (see LineTagger).
  std::size_t piece_bytes = kMaxPieceBytes;
};

struct RunResult {
  std::vector<std::size_t> written;  // tasks whose outputs were written, ascending
  bool stopped = false;              // stopped before every task was done
};

// Tags every task with `options.jobs` workers (one tagger each, one shared
// model). Before anything is written it checks that no two tasks share an
// output and that no output is an input, and throws OutputError naming
// them. A failure stops new files from starting; files already started
// finish; the error of the earliest failed task in list order is thrown,
// and the outputs written stay. Before any task starts, the temporary files
// that a killed run left in the outputs' folders are removed (see
// remove_stale_temporaries).
RunResult run_tagging(const MecabModel& model, const std::vector<TagTask>& tasks,
                      const Mode& mode, const RunOptions& options = {});

}  // namespace sorvika
