// The tagging run: every input read strictly, analysed line by line and
// written beside itself as a "_TAG" output with a byte-order mark and
// CR LF line ends, in list order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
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

// Tags one input into its output. The whole input is read and checked
// before the output is opened; the output replaces any earlier one only
// once it is complete.
void tag_file(LineTagger& tagger, const TagTask& task, const Mode& mode);

// Called with a task's index just before its work starts.
using OnFileStart = std::function<void(std::size_t index)>;

// Tags every task with `jobs` threads (one tagger each, one shared model);
// with one job everything happens on the calling thread. A failure stops
// new files from starting; files already started finish; the error of the
// earliest failed task in list order is thrown. A task whose output is
// also an input of the run fails before anything is written for it.
void run_tagging(const MecabModel& model, const std::vector<TagTask>& tasks,
                 const Mode& mode, unsigned jobs, const OnFileStart& on_start);

}  // namespace sorvika
