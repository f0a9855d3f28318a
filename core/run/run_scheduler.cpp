#include "run/run_scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <thread>

#include "errors.h"
#include "fs/paths.h"
#include "read/text_reader.h"
#include "read/text_source.h"

namespace sorvika {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A file in the run. Its owner reads and consumes it; anyone analyses its
// blocks. Every field but `task`, `source` and `counted` is guarded by the scheduler's
// mutex, and a block taken is read only by whoever took it.
struct FileJob {
  const TagTask* task = nullptr;
  std::size_t index = 0;
  std::optional<TextSource> source;  // the owner's alone
  std::uint64_t counted = 0;          // the owner's: its bytes in progress
  bool read_all = false;
  // A deque, so that a block taken stays where it is as more are read.
  std::deque<TextBlock> blocks;
  std::vector<std::unique_ptr<BlockResult>> results;
  std::vector<char> ready;
  std::size_t next = 0;       // the next block to analyse
  std::size_t written = 0;    // blocks written so far
  std::size_t in_flight = 0;  // blocks being analysed
  std::size_t failed = kNone;  // the earliest block that failed
  std::exception_ptr failure;
  bool closed = false;  // no more blocks may be taken
};

class Scheduler final : public SideTasks {
 public:
  Scheduler(const MecabModel& model, const std::vector<TagTask>& tasks,
            FileWork& work, const RunOptions& options)
      : model_(model),
        tasks_(tasks),
        work_(work),
        options_(options),
        jobs_(std::max(options.jobs, 1u)),
        block_bytes_(std::max<std::size_t>(options.block_bytes, 1)),
        // Blocks analysed ahead of the writer: enough to keep every worker
        // busy, few enough to bound the memory.
        window_(2 * static_cast<std::size_t>(jobs_)),
        files_ahead_(4 * static_cast<std::size_t>(jobs_)) {}

  unsigned width() const override { return jobs_; }

  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    side_.push_back(std::move(task));
    changed_.notify_all();  // owners wait on it too: one wake-up may not reach a worker
  }

  RunResult run() {
    // Sized up front, so that no bookkeeping on a worker can fail for
    // memory: at most one file per worker is open at a time.
    open_.reserve(jobs_);
    written_.reserve(tasks_.size());
    settled_.resize(tasks_.size());
    if (options_.keep_going) failed_files_.reserve(tasks_.size());
    // A stop wakes whoever waits, so nobody needs to poll for it.
    std::stop_callback wake(options_.stop, [this] {
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    });
    std::vector<std::thread> threads;
    threads.reserve(jobs_);
    for (unsigned j = 1; j < jobs_; ++j) {
      try {
        threads.push_back(options_.start_thread
                              ? options_.start_thread([this] { work(); })
                              : std::thread([this] { work(); }));
      } catch (...) {
        break;  // the calling thread and those started do the work
      }
    }
    work();  // the calling thread is a worker too
    for (auto& t : threads) {
      if (t.joinable()) t.join();
    }
    if (failure_) std::rethrow_exception(failure_);
    std::sort(written_.begin(), written_.end());
    RunResult result;
    result.stopped = stop_requested() && written_.size() < tasks_.size();
    result.written = std::move(written_);
    std::sort(failed_files_.begin(), failed_files_.end(),
              [](const FileFailure& a, const FileFailure& b) { return a.index < b.index; });
    result.failed = std::move(failed_files_);
    return result;
  }

 private:
  bool stop_requested() const { return options_.stop.stop_requested(); }

  bool can_take(const FileJob& job) const {
    return !job.closed && job.failed == kNone && job.next < job.blocks.size() &&
           job.next < job.written + window_;
  }

  // Called with the lock held.
  void fail(std::size_t index, std::exception_ptr error) {
    if (!failure_ || index < failed_index_) {
      failed_index_ = index;
      failure_ = std::move(error);
    }
    halted_ = true;
    changed_.notify_all();
  }

  // Called with the lock held. A file's own failure ends the run, unless
  // the run keeps going past failed files.
  void file_failed(std::size_t index, std::exception_ptr error) {
    error = memory_named(std::move(error), &tasks_[index]);
    if (!options_.keep_going) {
      fail(index, std::move(error));
      return;
    }
    failed_files_.push_back({index, std::move(error)});
    changed_.notify_all();
  }

  // Every throw on a worker ends here, as the run's failure.
  void work() {
    try {
      work_until_done();
    } catch (...) {
      std::lock_guard lock(mutex_);
      fail(0, memory_named(std::current_exception(), nullptr));
    }
  }

  // Running out of memory, said with what was being done, and where.
  std::exception_ptr memory_named(std::exception_ptr error, const TagTask* task) const {
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      const ReadFor purpose = work_.purpose();
      std::string text = purpose == ReadFor::counting    ? "Out of memory while counting"
                         : purpose == ReadFor::searching ? "Out of memory while searching"
                                                         : "Out of memory while tagging";
      if (task != nullptr) text.append(" ").append(in_quotes(path_to_utf8(task->input)));
      text += ". Close other programs, or use fewer jobs or files at a time.";
      return std::make_exception_ptr(Error(text));
    } catch (...) {
      return error;
    }
  }

  void work_until_done() {
    std::optional<LineTagger> tagger;
    tagger.emplace(model_, options_.piece_bytes, options_.run_chars);
    tagger->watch(options_.stop);
    std::unique_lock lock(mutex_);
    for (;;) {
      // A file's side work first: its owner joins it in order.
      if (!side_.empty()) {
        std::function<void()> task = std::move(side_.front());
        side_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what it held goes before the lock is taken
        lock.lock();
        continue;
      }
      // Help with a file in progress next: its owner is waiting for it.
      auto helped = std::find_if(open_.begin(), open_.end(),
                                 [&](FileJob* job) { return can_take(*job); });
      if (helped != open_.end()) {
        analyse(**helped, *tagger, lock);
        continue;
      }
      if (can_start()) {
        const std::size_t index = next_file_++;
        ++owners_;
        run_file(index, *tagger, lock);
        --owners_;
        changed_.notify_all();
        continue;
      }
      if (owners_ == 0) return;
      changed_.wait(lock);
    }
  }

  void count_bytes(std::uint64_t bytes) const {
    if (options_.progress) {
      options_.progress->bytes.fetch_add(bytes, std::memory_order_relaxed);
    }
  }

  // Analyses the next block of `job`; called and returns with the lock held.
  void analyse(FileJob& job, LineTagger& tagger,
               std::unique_lock<std::mutex>& lock) {
    const std::size_t b = job.next++;
    ++job.in_flight;
    const TextBlock& block = job.blocks[b];
    lock.unlock();
    std::unique_ptr<BlockResult> result;
    std::exception_ptr error;
    try {
      if (options_.hold) options_.hold(WorkStep::analyse, job.index, b, options_.stop);
      result = work_.analyse(job.index, tagger, block);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error) {
      if (b < job.failed) {
        job.failed = b;
        job.failure = error;
      }
    } else {
      job.results[b] = std::move(result);
      job.ready[b] = 1;
    }
    --job.in_flight;
    changed_.notify_all();
  }

  // Calls on_start for `index` once every earlier file has been told of,
  // so that files are told of in list order whatever the number of
  // workers. Not under the scheduler's lock: on_start may stop the run.
  void tell_start(std::size_t index) {
    std::unique_lock turn(start_mutex_);
    start_turn_.wait(turn, [&] { return started_ == index; });
    struct Next {
      Scheduler& self;
      ~Next() {
        ++self.started_;
        self.start_turn_.notify_all();
      }
    } next{*this};
    if (options_.on_start) options_.on_start(index);
  }

  // Runs file `index` through its consumer; called and returns with the
  // lock held, which it drops for reading, analysing and consuming.
  void run_file(std::size_t index, LineTagger& tagger,
                std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    FileJob job;
    job.task = &tasks_[index];
    job.index = index;
    std::unique_ptr<FileConsumer> out;
    try {
      tell_start(index);
      job.source.emplace(job.task->input, job.task->encoding, block_bytes_, work_.purpose());
      out = work_.open(index, *this);
    } catch (...) {
      lock.lock();
      file_failed(index, std::current_exception());
      settled_[index].done = true;
      commit_in_order(lock);
      return;
    }
    lock.lock();
    open_.push_back(&job);
    changed_.notify_all();

    std::exception_ptr error;
    bool complete = false;
    for (;;) {
      if (stop_requested()) break;
      // An earlier file failed and ends the run: this one would be dropped.
      if (failure_ && !options_.keep_going && index > failed_index_) break;
      if (job.failed != kNone && job.written == job.failed) {
        error = job.failure;
        break;
      }
      if (job.read_all && job.written == job.blocks.size()) {
        complete = true;
        break;
      }
      if (job.written < job.blocks.size() && job.ready[job.written]) {
        const std::unique_ptr<BlockResult> result = std::move(job.results[job.written]);
        // Analysed: the block's memory goes back now.
        const std::uint64_t source_bytes = job.blocks[job.written].source_bytes;
        std::string().swap(job.blocks[job.written].text);
        ++job.written;
        changed_.notify_all();  // the window moved on
        lock.unlock();
        try {
          if (options_.hold) {
            options_.hold(WorkStep::write, index, job.written - 1, options_.stop);
          }
          out->take(*result);
          count_bytes(source_bytes);
          job.counted += source_bytes;
        } catch (...) {
          error = std::current_exception();
        }
        lock.lock();
        if (error) break;
        continue;
      }
      if (!job.read_all && job.blocks.size() < job.written + window_) {
        // Read only as far ahead as the workers can use: the file's
        // memory stays a few blocks whatever its size.
        lock.unlock();
        std::optional<TextBlock> block;
        try {
          block = job.source->next();
        } catch (...) {
          error = std::current_exception();
        }
        lock.lock();
        if (error) break;
        if (block) {
          try {
            job.blocks.push_back(std::move(*block));
            job.results.emplace_back();
            job.ready.push_back(0);
          } catch (...) {
            // Out of memory: the file fails, and the job leaves open_ below.
            error = std::current_exception();
            break;
          }
        } else {
          job.read_all = true;
        }
        changed_.notify_all();
        continue;
      }
      if (can_take(job)) {
        analyse(job, tagger, lock);
        continue;
      }
      // A helper has the next block; its end, or a stop, wakes us.
      changed_.wait(lock);
    }
    // Nobody takes more of its blocks; those being analysed still point
    // into it.
    job.closed = true;
    open_.erase(std::find(open_.begin(), open_.end(), &job));
    changed_.wait(lock, [&] { return job.in_flight == 0; });
    Settled& settled = settled_[index];
    if (complete && !error) {
      // What no block holds: a byte-order mark alone.
      settled.bytes_left = job.source->bytes_read() - job.counted;
      settled.out = std::move(out);
    } else {
      lock.unlock();
      out.reset();  // a file not finished leaves nothing of itself
      lock.lock();
      if (error) file_failed(index, error);
    }
    settled.done = true;
    commit_in_order(lock);
  }

  // Finishes the files settled so far in list order: a file's output is
  // put in place only once every earlier file's is, and none after a
  // failure that ends the run is, whatever the number of workers. Called
  // and returns with the lock held; one worker commits at a time.
  void commit_in_order(std::unique_lock<std::mutex>& lock) {
    if (committing_) return;  // the committer sees this file's turn too
    committing_ = true;
    while (next_commit_ < settled_.size() && settled_[next_commit_].done) {
      const std::size_t index = next_commit_;
      std::unique_ptr<FileConsumer> out = std::move(settled_[index].out);
      if (out && failure_ && index > failed_index_) {
        lock.unlock();
        out.reset();  // after the failure: dropped with its temporary file
        lock.lock();
      } else if (out) {
        std::exception_ptr error;
        lock.unlock();
        try {
          out->finish();
        } catch (...) {
          error = std::current_exception();
        }
        out.reset();
        lock.lock();
        if (error) {
          file_failed(index, error);
        } else {
          written_.push_back(index);
          count_bytes(settled_[index].bytes_left);
          if (options_.progress) ++options_.progress->files;
        }
      }
      ++next_commit_;
    }
    committing_ = false;
    changed_.notify_all();  // files may start again (see can_start)
  }

  // Whether the next file may start: not too far ahead of the commits, so
  // that the files waiting for theirs hold few open outputs.
  bool can_start() const {
    return !halted_ && !stop_requested() && next_file_ < tasks_.size() &&
           next_file_ < next_commit_ + files_ahead_;
  }

  const MecabModel& model_;
  const std::vector<TagTask>& tasks_;
  FileWork& work_;
  const RunOptions& options_;
  const unsigned jobs_;
  const std::size_t block_bytes_;
  const std::size_t window_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Whose turn it is to be told of as started (see tell_start).
  std::mutex start_mutex_;
  std::condition_variable start_turn_;
  std::size_t started_ = 0;
  std::size_t next_file_ = 0;
  std::size_t owners_ = 0;
  std::vector<FileJob*> open_;
  bool halted_ = false;  // a failure: no new file starts
  std::size_t failed_index_ = kNone;
  std::exception_ptr failure_;
  std::vector<std::size_t> written_;
  std::vector<FileFailure> failed_files_;
  std::deque<std::function<void()>> side_;
  // Each file once its work has ended, until its turn to be committed.
  struct Settled {
    bool done = false;
    std::unique_ptr<FileConsumer> out;  // a whole file's, not yet finished
    std::uint64_t bytes_left = 0;       // its bytes no block counted
  };
  std::vector<Settled> settled_;
  std::size_t next_commit_ = 0;
  bool committing_ = false;
  const std::size_t files_ahead_;
};

}  // namespace

RunResult schedule_files(const MecabModel& model, const std::vector<TagTask>& tasks,
                         FileWork& work, const RunOptions& options) {
  return Scheduler(model, tasks, work, options).run();
}

}  // namespace sorvika
