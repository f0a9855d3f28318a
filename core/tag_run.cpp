#include "tag_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "atomic_file.h"
#include "errors.h"
#include "output_name.h"
#include "paths.h"
#include "text_reader.h"

namespace sorvika {

std::vector<TagTask> tasks_in_folder(std::string_view dir,
                                     const std::vector<std::string>& names) {
  std::vector<TagTask> tasks;
  tasks.reserve(names.size());
  const std::string prefix = std::string(dir) + "/";
  for (const auto& name : names) {
    tasks.push_back({path_from_utf8(prefix + name),
                     path_from_utf8(prefix + output_name(name))});
  }
  return tasks;
}

TagTask task_for_path(const std::filesystem::path& input) {
  return {input, input.parent_path() /
                     path_from_utf8(output_name(path_to_utf8(input.filename())))};
}

void append_line(LineTagger& tagger, std::string_view line,
                 std::uint64_t line_number, const Mode& mode,
                 const TagTask& task, std::string& out) {
  if (line_number > 1) out += ' ';
  const std::string_view trimmed = trim_line(line);
  try {
    // Line feeds are written as CR LF, so outputs are the same bytes
    // wherever they are made.
    tagger.append_result(trimmed, mode, out, "\r\n");
  } catch (const AnalysisError& e) {
    std::string reason = e.what();
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    throw AnalysisError("Cannot tag " + in_quotes(path_to_utf8(task.input)) +
                        ": MeCab cannot analyse line " +
                        std::to_string(line_number) + " (" +
                        std::to_string(trimmed.size()) + " bytes): " + reason +
                        ". Break it into shorter lines.");
  }
}

void tag_file(LineTagger& tagger, const TagTask& task, const Mode& mode) {
  const std::string text = read_strict_text(task.input);
  AtomicFile out(task.output);
  out.write(kBom);
  std::uint64_t line_number = 0;
  for_each_line(text, [&](std::string_view line) {
    append_line(tagger, line, ++line_number, mode, task, out.buffer());
    out.flush_if_full();
  });
  out.write("\r\n");
  out.commit();
}

namespace {

// Two paths name the same file when their canonical forms are equal
// (symbolic links followed, so a linked folder is no way round); Windows
// compares names without regard to ASCII case.
std::string identity_key(const std::filesystem::path& p) {
  std::error_code ec;
  auto full = std::filesystem::weakly_canonical(p, ec);
  if (ec) full = std::filesystem::absolute(p, ec).lexically_normal();
  std::string key = path_to_utf8(full);
#ifdef _WIN32
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
#endif
  return key;
}

class InputSet {
 public:
  explicit InputSet(const std::vector<TagTask>& tasks) {
    for (const auto& t : tasks) keys_.insert(identity_key(t.input));
  }
  void check_output(const TagTask& task) const {
    if (keys_.count(identity_key(task.output)) != 0) {
      throw OutputError(
          in_quotes(path_to_utf8(task.output)) +
          " is also an input of this run, so it was not replaced. Tag " +
          in_quotes(path_to_utf8(task.input.filename())) + " and " +
          in_quotes(path_to_utf8(task.output.filename())) + " in separate runs.");
    }
  }

 private:
  std::unordered_set<std::string> keys_;
};

}  // namespace

void run_tagging(const MecabModel& model, const std::vector<TagTask>& tasks,
                 const Mode& mode, unsigned jobs, const OnFileStart& on_start,
                 std::size_t block_bytes) {
  const InputSet inputs(tasks);
  jobs = std::max(jobs, 1u);

  if (jobs == 1 || tasks.size() < jobs) {
    std::vector<std::unique_ptr<LineTagger>> taggers;
    for (unsigned j = 0; j < jobs; ++j) {
      taggers.push_back(std::make_unique<LineTagger>(model));
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (on_start) on_start(i);
      inputs.check_output(tasks[i]);
      if (jobs == 1) {
        tag_file(*taggers.front(), tasks[i], mode);
      } else {
        tag_file_in_blocks(taggers, tasks[i], mode, block_bytes);
      }
    }
    return;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure_mutex;
  std::size_t failed_index = tasks.size();
  std::exception_ptr failure;
  auto record = [&](std::size_t index) {
    std::lock_guard lock(failure_mutex);
    if (!failure || index < failed_index) {
      failed_index = index;
      failure = std::current_exception();
    }
    stop = true;
  };

  auto work = [&] {
    std::optional<LineTagger> tagger;
    try {
      tagger.emplace(model);
    } catch (...) {
      record(0);
      return;
    }
    while (!stop) {
      const std::size_t i = next++;
      if (i >= tasks.size()) break;
      try {
        if (on_start) on_start(i);
        inputs.check_output(tasks[i]);
        tag_file(*tagger, tasks[i], mode);
      } catch (...) {
        record(i);
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(work);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sorvika
