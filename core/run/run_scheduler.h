// The one scheduler of a tagging run. Workers take files in list order; the
// worker that takes a file reads it, cuts it into blocks of lines and
// writes its output in order, while workers with nothing of their own
// analyse that file's blocks too. Many small files thus go side by side,
// and one big file is shared by every worker.
#pragma once

#include <vector>

#include "tag/mecab_model.h"
#include "tag/modes.h"
#include "run/tag_run.h"

namespace sorvika {

// run_tagging without the checks that come before it.
RunResult schedule_run(const MecabModel& model, const std::vector<TagTask>& tasks,
                       const OutputFormat& format, const RunOptions& options);

}  // namespace sorvika
