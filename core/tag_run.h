// The tagging run: every input read strictly, analysed line by line and
// written beside itself as a "_TAG" output with a byte-order mark and
// CR LF line ends, in list order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line_tagger.h"
#include "mecab_model.h"
#include "modes.h"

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

inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Tags one input into its output. The whole input is read and checked
// before the output is opened; the output replaces any earlier one only
// once it is complete.
void tag_file(LineTagger& tagger, const TagTask& task, const Mode& mode);

// The same bytes as tag_file, with one worker thread per tagger: the lines
// are cut into blocks of about `block_bytes`, analysed in parallel and
// written in order.
void tag_file_in_blocks(const std::vector<std::unique_ptr<LineTagger>>& taggers,
                        const TagTask& task, const Mode& mode,
                        std::size_t block_bytes);

// Appends the result of line `line_number` (counted from 1) to `out`, after
// the joining space when it is not the first. A line MeCab cannot analyse
// is an AnalysisError naming the file, the line and its length.
void append_line(LineTagger& tagger, std::string_view line,
                 std::uint64_t line_number, const Mode& mode,
                 const TagTask& task, std::string& out);

inline constexpr std::size_t kBlockBytes = std::size_t{1} << 18;

// Called with a task's index just before its work starts.
using OnFileStart = std::function<void(std::size_t index)>;

// Tags every task with `jobs` threads (one tagger each, one shared model);
// with one job everything happens on the calling thread. With at least as
// many files as jobs, files are tagged side by side; with fewer, one at a
// time, each cut into blocks that the threads share. A failure stops new
// files from starting; files already started finish; the error of the
// earliest failed task in list order is thrown. A task whose output is
// also an input of the run fails before anything is written for it.
void run_tagging(const MecabModel& model, const std::vector<TagTask>& tasks,
                 const Mode& mode, unsigned jobs, const OnFileStart& on_start,
                 std::size_t block_bytes = kBlockBytes);

}  // namespace sorvika
