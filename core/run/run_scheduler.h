// The one scheduler of a run over files, whatever the run makes of them
// (tagged outputs, counts, a concordance). Workers take files in list
// order; the worker that takes a file reads it, cuts it into blocks of
// lines and hands the blocks' results in order to the file's consumer,
// while workers with nothing of their own analyse that file's blocks too.
// Many small files thus go side by side, and one big file is shared by
// every worker.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "read/text_source.h"
#include "tag/line_tagger.h"
#include "tag/mecab_model.h"
#include "tag/modes.h"
#include "run/tag_run.h"
#include "write/side_tasks.h"

namespace sorvika {

// What a worker made of one block, for the file's consumer.
class BlockResult {
 public:
  virtual ~BlockResult() = default;
};

// Takes one file's block results in order, on the thread that owns the
// file. Destroyed without finish(), the file is abandoned (a failure or a
// stop) and nothing of it may remain.
class FileConsumer {
 public:
  virtual ~FileConsumer() = default;
  virtual void take(BlockResult& result) = 0;
  // Every block was taken. Throws as the file's failure.
  virtual void finish() = 0;
};

// What a run does with its files.
class FileWork {
 public:
  virtual ~FileWork() = default;
  // Starts file `index`, on the thread that owns it; its consumer may hand
  // work to `side`, which the run's workers take before any block. Throws
  // as the file's failure.
  virtual std::unique_ptr<FileConsumer> open(std::size_t index, SideTasks& side) = 0;
  // Analyses one block of file `index` on any worker; called on several
  // threads at once.
  virtual std::unique_ptr<BlockResult> analyse(std::size_t index, LineTagger& tagger,
                                               const TextBlock& block) = 0;
  // What the run makes of its files, for the messages of their reading.
  virtual ReadFor purpose() const { return ReadFor::tagging; }
};

// Runs `work` over the tasks' inputs with `options.jobs` workers (one
// tagger each, one shared model): stop, progress, keep_going and failures
// as run_tagging has them.
RunResult schedule_files(const MecabModel& model, const std::vector<TagTask>& tasks,
                         FileWork& work, const RunOptions& options);

}  // namespace sorvika
