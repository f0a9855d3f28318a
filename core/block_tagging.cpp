// One file, several threads: blocks of lines are analysed side by side and
// written strictly in order, with only a few blocks in memory at a time.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "atomic_file.h"
#include "tag_run.h"
#include "text_reader.h"

namespace sorvika {

// Splits the input's lines into blocks of about block_bytes, has one thread per tagger analyse
// them, and writes the results in input order from the calling thread. Workers take block numbers
// from a shared counter and leave their text in the block's slot, where the writer waits for it.
// One mutex guards the counters, the slots and the failure, and one condition variable announces
// every change to them. An exception on either side ends the work and is rethrown after the
// threads are joined, before the output is committed.
void tag_file_in_blocks(const std::vector<std::unique_ptr<LineTagger>>& taggers,
                        const TagTask& task, const Mode& mode,
                        std::size_t block_bytes) {
  const std::string text = read_strict_text(task.input);
  std::vector<std::string_view> lines;
  for_each_line(text, [&](std::string_view line) { lines.push_back(line); });

  // Block b holds lines [starts[b], starts[b + 1]).
  std::vector<std::size_t> starts;
  std::size_t bytes = block_bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (bytes >= block_bytes) {
      starts.push_back(i);
      bytes = 0;
    }
    bytes += lines[i].size() + 1;
  }
  const std::size_t blocks = starts.size();
  starts.push_back(lines.size());

  AtomicFile out(task.output);
  out.write(kBom);

  struct Slot {
    std::string text;
    bool ready = false;
  };
  std::vector<Slot> slots(blocks);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;     // the next block to analyse
  std::size_t written = 0;  // blocks written so far
  // The lowest block that failed; blocks stands for none.
  std::size_t failed = blocks;
  std::exception_ptr failure;
  bool stop = false;
  // With 3 taggers, blocks 0 to 5 may be started before the writer takes block 0.
  const std::size_t window = 2 * taggers.size();

  auto work = [&](LineTagger& tagger) {
    for (;;) {
      std::size_t b;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
          return stop || failure || next >= blocks || next < written + window;
        });
        if (stop || failure || next >= blocks) return;
        b = next++;
      }
      std::string result;
      try {
        for (std::size_t i = starts[b]; i < starts[b + 1]; ++i) {
          append_line(tagger, lines[i], i + 1, mode, task, result);
        }
      } catch (...) {
        std::lock_guard lock(mutex);
        // Blocks are handed out in order, so those before a failed one are finished or still
        // running. Keeping the lowest failure reports the first bad block of the file, whichever
        // thread fails first.
        if (!failure || b < failed) {
          failure = std::current_exception();
          failed = b;
        }
        changed.notify_all();
        return;
      }
      std::lock_guard lock(mutex);
      slots[b].text = std::move(result);
      slots[b].ready = true;
      changed.notify_all();
    }
  };

  std::exception_ptr write_failure;
  {
    std::vector<std::jthread> threads;
    for (const auto& tagger : taggers) {
      threads.emplace_back(work, std::ref(*tagger));
    }
    try {
      for (std::size_t b = 0; b < blocks; ++b) {
        std::string block;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock,
                       [&] { return slots[b].ready || (failure && failed <= b); });
          if (!slots[b].ready) break;
          block = std::move(slots[b].text);
          // Counted when the text leaves its slot, before the write, so a waiting worker can go on
          // during the disk work.
          written = b + 1;
          changed.notify_all();
        }
        out.write(block);
      }
    } catch (...) {
      write_failure = std::current_exception();
      std::lock_guard lock(mutex);
      // Workers may be waiting for the window to move; without this the joins below would never
      // end.
      stop = true;
      changed.notify_all();
    }
  }  // joins the workers
  if (write_failure) std::rethrow_exception(write_failure);
  if (failure) std::rethrow_exception(failure);
  out.write("\r\n");
  out.commit();
}

}  // namespace sorvika
