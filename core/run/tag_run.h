// The tagging run: every input read strictly, analysed line by line and
// written beside itself as a "_TAG" output (see OutputWriter), with as many
// workers as asked for, which can be stopped from another thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_identity.h"
#include "write/layout_writer.h"
#include "tag/line_tagger.h"
#include "tag/mecab_model.h"
#include "tag/modes.h"
#include "read/text_decoding.h"
#include "read/text_source.h"
#include "run/run_progress.h"

namespace sorvika {

// Whether a folder finds names whatever their case (see
// folder_ignores_case).
using FolderIgnoresCase = std::function<bool(const std::filesystem::path&)>;

struct TagTask {
  std::filesystem::path input;
  std::filesystem::path output;
  Encoding encoding = Encoding::utf8;  // what the input is read in
};

// Tasks for names in one folder, as the page lists them: the input is
// `dir` and name joined with the platform's separator (join_native), the
// output sits beside it (a _TAG.csv one for a table, _TAG.xlsx for a
// workbook).
std::vector<TagTask> tasks_in_folder(std::string_view dir,
                                     const std::vector<std::string>& names,
                                     OutputKind kind = OutputKind::text);

// The task for one path given on its own (its output beside it), with the
// platform's own separators.
TagTask task_for_path(const std::filesystem::path& input,
                      OutputKind kind = OutputKind::text);

// Takes out of `tasks` every input that a mode run over another task of the
// list would write as its output (a_TAG.txt chosen beside a.txt, as a
// second run over a folder does), whatever this run writes, and returns how
// many. Those are earlier outputs: the user wants them skipped, not
// refused. Every reader of the listed files (runs of any layout, counts,
// searches) calls this one rule.
std::size_t leave_out_earlier_outputs(
    std::vector<TagTask>& tasks,
    const FolderIgnoresCase& ignores_case = folder_ignores_case);
// Which of `tasks` leave_out_earlier_outputs takes out, one per task.
std::vector<bool> earlier_outputs(const std::vector<TagTask>& tasks,
                                  const FolderIgnoresCase& ignores_case = folder_ignores_case);

// "Left out 12 earlier outputs." (one: "Left out 1 earlier output.").
std::string left_out_status(std::size_t count);

// Sets the encoding each task's input is read in, as `choice` asks (see
// encoding_to_read_file), reading every input a block at a time. An input that
// cannot be read keeps UTF-8, for the run to report. A stop asked for
// gives up between blocks: every task keeps UTF-8 (nothing is left to
// confirm), and the answer is false.
bool choose_encodings(std::vector<TagTask>& tasks, EncodingChoice choice,
                      Encoding fixed = Encoding::utf8,
                      std::stop_token stop = {});

// What the look of choose_encodings finds for one input under "auto": its
// encoding, or nothing when it is not UTF-8 and no encoding is named for
// it (there choose_encodings sets UTF-8, for the run to report). An input
// that cannot be read is UTF-8 here too. A stop gives up the look (the
// answer then means nothing).
std::optional<Encoding> named_encoding(const std::filesystem::path& input,
                                       std::stop_token stop = {});

// Appends the result of line `line_number` (counted from 1) to `out` as
// the output's text has it (see OutputWriter and append_formatted_line). A
// line MeCab cannot analyse is an AnalysisError naming the file, the line
// and its length.
void append_line(LineTagger& tagger, std::string_view line,
                 std::uint64_t line_number, const OutputFormat& format,
                 const TagTask& task, std::string& out);

// Hands the words of line `line_number` (untrimmed, as a block holds it)
// to `sink`, the line trimmed as append_line trims it, so that offsets are
// into trim_line(line), which it returns. A line MeCab cannot analyse is an
// AnalysisError as append_line's. `surface_lemma` as
// LineTagger::for_each_word has it.
std::string_view line_words(LineTagger& tagger, std::string_view line,
                            std::uint64_t line_number, const TagTask& task, WordSink& sink,
                            int surface_lemma = -1);

// The index of the field named "lemma" in the model's dictionary (its base
// form in IPADIC and JUMANDIC), or -1: counts and searches give an unknown
// word its surface there.
int lemma_field(const MecabModel& model);

// Called with a task's index just before its work starts, in list order.
// It runs on the run's worker threads, one call at a time: it must be
// quick, and it must not call the GUI toolkit.
using OnFileStart = std::function<void(std::size_t index)>;

// The steps at which a run's work can be held: the look at an input before
// a window's run (block 0), and each block's analysis and its writing.
enum class WorkStep { look, analyse, write };
// Called on a worker just before `step` of block `block` of task `task`,
// with the run's stop. A test seam: a test that must act while work is
// under way holds it here, so that nothing depends on how fast the machine
// is.
using WorkHold = std::function<void(WorkStep step, std::size_t task, std::size_t block,
                                    std::stop_token stop)>;

struct RunOptions {
  // Worker threads; the calling thread is one of them.
  unsigned jobs = 1;
  OnFileStart on_start;
  WorkHold hold;
  // Asked from any thread to stop: no further file starts, and files in
  // progress are abandoned between pieces of lines, leaving their earlier
  // outputs as they were. The run ends within a piece's analysis.
  std::stop_token stop;
  // Starts each worker thread beyond the calling one (std::thread when
  // empty). A thread that cannot be started is done without: the run goes
  // on with those that did.
  std::function<std::thread(std::function<void()>)> start_thread;
  // Added to as outputs are written, for whoever shows progress.
  RunProgress* progress = nullptr;
  // Each file is cut into blocks of lines of about this size; a worker
  // with no file of its own analyses blocks of another's.
  std::size_t block_bytes = kBlockBytes;
  // Lines longer than this are analysed in pieces (see LineTagger).
  std::size_t piece_bytes = kMaxPieceBytes;
  // Same-class runs longer than this are cut too (see PieceCutter).
  std::size_t run_chars = kMaxRunChars;
  // A file that cannot be read, tagged or written is given up and the run
  // goes on with the others (RunResult::failed); otherwise it ends the run.
  bool keep_going = false;
  // Files the run reads besides its inputs (own words, a dictionary's files
  // and sources, tables): no output may replace one (see check_not_read).
  std::vector<std::filesystem::path> also_read;
};

// A file given up by a run that keeps going, with why.
struct FileFailure {
  std::size_t index = 0;
  std::exception_ptr error;
};

struct RunResult {
  std::vector<std::size_t> written;  // tasks whose outputs were written, ascending
  bool stopped = false;              // stopped before every task was done
  std::vector<FileFailure> failed;   // with keep_going, by ascending index
};


// Refuses (InputError) one file given twice as input, told apart as
// check_tasks tells them: a run that only reads its inputs makes this
// check alone. `outcome` ends the message ("nothing was counted").
void check_inputs(const std::vector<TagTask>& tasks, std::string_view outcome,
                  const FolderIgnoresCase& ignores_case = folder_ignores_case);

// Whether `path` is one of the tasks' inputs, told apart as check_tasks
// tells files apart.
bool is_one_of_inputs(const std::filesystem::path& path,
                      const std::vector<std::filesystem::path>& inputs,
                      const FolderIgnoresCase& ignores_case = folder_ignores_case);

// The checks made before anything is written; throws InputError or
// OutputError naming the files. Refused: one file given twice as input,
// an output that is one of the inputs, two outputs that are one file
// (a and a.txt both give a_TAG.txt; where the folder ignores case, a.txt
// and A too), and an output that exists but is not a regular file.
// Files are told apart by identity where they exist, by name where not.
void check_tasks(const std::vector<TagTask>& tasks,
                 const FolderIgnoresCase& ignores_case = folder_ignores_case);

// Every regular file directly in the dictionary folders a run reads: the
// folder given (compiled, or sources compiled into the cache) and the
// compiled one the model was loaded from.
std::vector<std::filesystem::path> dictionary_files_read(
    const MecabModel& model, const std::filesystem::path& given = {});

// Refuses (OutputError) an output of `tasks` that is one of `read`, told
// apart as check_tasks tells files apart, so that a run never writes over
// its own words file, a dictionary's file or a table it reads.
void check_not_read(const std::vector<TagTask>& tasks,
                    const std::vector<std::filesystem::path>& read,
                    const FolderIgnoresCase& ignores_case = folder_ignores_case);

// Tags every task with `options.jobs` workers (one tagger each, one shared
// model). Before anything is written it makes the checks of check_tasks and
// check_not_read (with options.also_read). A failure ends the run at the
// earliest failed task in list order, whose error is thrown: the outputs of
// the files before it are written, and none after it is, whatever the
// number of workers. Before any task starts, the temporary files
// that a killed run left in the outputs' folders are removed (see
// remove_stale_temporaries).
RunResult run_tagging(const MecabModel& model, const std::vector<TagTask>& tasks,
                      const OutputFormat& format, const RunOptions& options = {});

}  // namespace sorvika
