#include "tag_run.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "atomic_file.h"
#include "errors.h"
#include "output_name.h"
#include "output_writer.h"
#include "paths.h"
#include "run_scheduler.h"
#include "text_reader.h"

namespace sorvika {

std::vector<TagTask> tasks_in_folder(std::string_view dir,
                                     const std::vector<std::string>& names) {
  std::vector<TagTask> tasks;
  tasks.reserve(names.size());
  // Joined with the platform's own separator: messages show these paths,
  // and a Windows user copies them into Explorer.
  for (const auto& name : names) {
    tasks.push_back({path_from_utf8(join_native(dir, name)),
                     path_from_utf8(join_native(dir, output_name(name)))});
  }
  return tasks;
}

TagTask task_for_path(const std::filesystem::path& given) {
  // With the platform's own separators throughout, as messages show it
  // (Windows also takes "C:/data/a.txt").
  std::filesystem::path input = given;
  input.make_preferred();
  return {input, input.parent_path() /
                     path_from_utf8(output_name(path_to_utf8(input.filename())))};
}

void append_line(LineTagger& tagger, std::string_view line,
                 std::uint64_t line_number, const Mode& mode,
                 const TagTask& task, std::string& out) {
  const std::string_view trimmed = trim_line(line);
  try {
    OutputWriter::add_line(out, line_number,
                           [&](std::string& text, std::string_view line_end) {
                             tagger.append_result(trimmed, mode, text, line_end);
                           });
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

// Refuses, before anything is written, a run in which two tasks would
// write one output (a and a.txt both give a_TAG.txt; on Windows a.txt and
// a.TXT too), or an output would replace one of the run's inputs.
void check_tasks(const std::vector<TagTask>& tasks) {
  std::unordered_map<std::string, std::size_t> inputs;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    inputs.emplace(identity_key(tasks[i].input), i);
  }
  std::unordered_map<std::string, std::size_t> outputs;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const TagTask& task = tasks[i];
    const std::string key = identity_key(task.output);
    if (inputs.count(key) != 0) {
      throw OutputError(
          in_quotes(path_to_utf8(task.output)) +
          " is also an input of this run, so it was not replaced. Tag " +
          in_quotes(path_to_utf8(task.input.filename())) + " and " +
          in_quotes(path_to_utf8(task.output.filename())) +
          " in separate runs.");
    }
    const auto [earlier, added] = outputs.emplace(key, i);
    if (!added) {
      const TagTask& first = tasks[earlier->second];
      throw OutputError(
          in_quotes(path_to_utf8(first.input)) + " and " +
          in_quotes(path_to_utf8(task.input)) + " would both be written to " +
          in_quotes(path_to_utf8(first.output)) +
          ", so nothing was tagged. Rename one of them, or tag them in "
          "separate runs.");
    }
  }
}

// A run that was killed part-way leaves its temporary files behind; the
// next run into the same folder takes them away, once per folder.
void remove_stale_temporaries_of(const std::vector<TagTask>& tasks) {
  std::unordered_set<std::string> done;
  for (const TagTask& task : tasks) {
    const std::filesystem::path folder = temporary_folder(task.output);
    if (done.insert(path_to_utf8(folder)).second) {
      remove_stale_temporaries(folder);
    }
  }
}

}  // namespace

RunResult run_tagging(const MecabModel& model, const std::vector<TagTask>& tasks,
                      const Mode& mode, const RunOptions& options) {
  check_tasks(tasks);
  remove_stale_temporaries_of(tasks);
  return schedule_run(model, tasks, mode, options);
}

}  // namespace sorvika
