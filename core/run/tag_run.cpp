#include "run/tag_run.h"

#include <optional>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "fs/atomic_file.h"
#include "read/encoding_guess.h"
#include "errors.h"
#include "fs/file_identity.h"
#include "tag/columns.h"
#include "write/output_name.h"
#include "write/output_writer.h"
#include "fs/paths.h"
#include "run/run_scheduler.h"
#include "read/text_reader.h"

namespace sorvika {

std::vector<TagTask> tasks_in_folder(std::string_view dir,
                                     const std::vector<std::string>& names,
                                     OutputKind kind) {
  std::vector<TagTask> tasks;
  tasks.reserve(names.size());
  // Joined with the platform's own separator: messages show these paths,
  // and a Windows user copies them into Explorer.
  for (const auto& name : names) {
    const std::string output = output_name(name, kind);
    tasks.push_back({path_from_utf8(join_native(dir, name)),
                     path_from_utf8(join_native(dir, output))});
  }
  return tasks;
}

TagTask task_for_path(const std::filesystem::path& given, OutputKind kind) {
  // With the platform's own separators throughout, as messages show it
  // (Windows also takes "C:/data/a.txt").
  std::filesystem::path input = given;
  input.make_preferred();
  const std::string name = path_to_utf8(input.filename());
  return {input, input.parent_path() /
                     path_from_utf8(output_name(name, kind))};
}

bool choose_encodings(std::vector<TagTask>& tasks, EncodingChoice choice,
                      Encoding fixed, std::stop_token stop) {
  for (TagTask& task : tasks) task.encoding = Encoding::utf8;
  for (TagTask& task : tasks) {
    try {
      const auto encoding = encoding_to_read_file(task.input, choice, fixed, stop);
      if (!encoding) {
        for (TagTask& t : tasks) t.encoding = Encoding::utf8;
        return false;
      }
      task.encoding = *encoding;
    } catch (const InputError&) {
    }
  }
  return true;
}

std::optional<Encoding> named_encoding(const std::filesystem::path& input,
                                       std::stop_token stop) {
  try {
    return named_encoding_of_file(input, stop);
  } catch (const InputError&) {
    return Encoding::utf8;
  }
}

namespace {

[[noreturn]] void line_failed(const AnalysisError& e, std::string_view trimmed,
                              std::uint64_t line_number, const TagTask& task) {
  std::string reason = e.what();
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  throw AnalysisError("Cannot tag " + in_quotes(path_to_utf8(task.input)) +
                      ": MeCab cannot analyse line " +
                      std::to_string(line_number) + " (" +
                      std::to_string(trimmed.size()) + " bytes): " + reason +
                      ". Break it into shorter lines.");
}

}  // namespace

void append_line(LineTagger& tagger, std::string_view line,
                 std::uint64_t line_number, const OutputFormat& format,
                 const TagTask& task, std::string& out) {
  const std::string_view trimmed = trim_line(line);
  try {
    append_formatted_line(tagger, trimmed, line_number, format, out);
  } catch (const AnalysisError& e) {
    line_failed(e, trimmed, line_number, task);
  }
}

std::string_view line_words(LineTagger& tagger, std::string_view line,
                            std::uint64_t line_number, const TagTask& task, WordSink& sink,
                            int surface_lemma) {
  const std::string_view trimmed = trim_line(line);
  try {
    tagger.for_each_word(trimmed, sink, surface_lemma);
  } catch (const AnalysisError& e) {
    line_failed(e, trimmed, line_number, task);
  }
  return trimmed;
}

namespace {

// The keys under which a path is known to the checks: the file's identity
// where it exists, and the canonical name of the file that writing to it
// changes (links followed, a linked folder and a link to a file yet to be
// made alike), with case folded where its folder ignores case.
// Two paths sharing any key are one file.
class FileKeys {
 public:
  explicit FileKeys(const FolderIgnoresCase& ignores_case)
      : ignores_case_(ignores_case) {}

  std::vector<std::string> of(const std::filesystem::path& p) {
    std::vector<std::string> keys;
    if (const auto id = identity_of(p)) {
      keys.push_back("id " + std::to_string(id->device) + " " +
                     std::to_string(id->inode));
    }
    std::error_code ec;
    const std::filesystem::path written = final_target(p);
    auto full = std::filesystem::weakly_canonical(written, ec);
    if (ec) full = std::filesystem::absolute(written, ec).lexically_normal();
    // The folder, too, by its identity where it exists, which no spelling
    // of its path changes.
    const std::filesystem::path folder = full.parent_path();
    const auto folder_id = identity_of(folder);
    std::string folder_key =
        folder_id ? std::to_string(folder_id->device) + " " +
                        std::to_string(folder_id->inode)
                  : path_to_utf8(folder);
    auto known = folds_.find(folder_key);
    if (known == folds_.end()) {
      known = folds_.emplace(folder_key, ignores_case_(folder)).first;
    }
    std::string name = path_to_utf8(full.filename());
    if (known->second) {
      name = fold_ascii_case(std::move(name));
      if (!folder_id) folder_key = fold_ascii_case(std::move(folder_key));
    }
    keys.push_back("name " + folder_key + "/" + name);
    return keys;
  }

 private:
  const FolderIgnoresCase& ignores_case_;
  std::unordered_map<std::string, bool> folds_;  // by folder
};

// The first task, if any, known under one of `keys`.
std::optional<std::size_t> find_any(
    const std::unordered_map<std::string, std::size_t>& known,
    const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (const auto it = known.find(key); it != known.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace

std::vector<bool> earlier_outputs(const std::vector<TagTask>& tasks,
                                  const FolderIgnoresCase& ignores_case) {
  FileKeys keys(ignores_case);
  // Each key of an output, with the tasks whose output it is.
  std::unordered_multimap<std::string, std::size_t> outputs;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const TagTask& task = tasks[i];
    // What a mode run writes for it, whatever this run writes: only a
    // mode's outputs are text that could be listed beside their inputs.
    const std::filesystem::path text_output =
        task.input.parent_path() /
        path_from_utf8(output_name(path_to_utf8(task.input.filename()), OutputKind::text));
    for (std::string& key : keys.of(text_output)) outputs.emplace(std::move(key), i);
  }
  // Another task's output only: an input whose own output is a link to it
  // is not an earlier output, and check_tasks refuses it.
  std::vector<bool> left_out(tasks.size(), false);
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    for (const std::string& key : keys.of(tasks[i].input)) {
      const auto [first, last] = outputs.equal_range(key);
      for (auto it = first; it != last; ++it) {
        if (it->second != i) left_out[i] = true;
      }
    }
  }
  return left_out;
}

std::size_t leave_out_earlier_outputs(std::vector<TagTask>& tasks,
                                      const FolderIgnoresCase& ignores_case) {
  const std::vector<bool> left_out = earlier_outputs(tasks, ignores_case);
  std::size_t count = 0;
  std::vector<TagTask> kept;
  kept.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (left_out[i]) {
      ++count;
    } else {
      kept.push_back(std::move(tasks[i]));
    }
  }
  tasks = std::move(kept);
  return count;
}

std::string left_out_status(std::size_t count) {
  return "Left out " + std::to_string(count) +
         (count == 1 ? " earlier output." : " earlier outputs.");
}

namespace {

// The inputs by their keys; throws InputError for one given twice.
std::unordered_map<std::string, std::size_t> input_keys_of(
    const std::vector<TagTask>& tasks, FileKeys& keys, std::string_view outcome) {
  std::unordered_map<std::string, std::size_t> inputs;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const TagTask& task = tasks[i];
    const std::vector<std::string> input_keys = keys.of(task.input);
    if (const auto earlier = find_any(inputs, input_keys)) {
      throw InputError(
          in_quotes(path_to_utf8(tasks[*earlier].input)) + " and " +
          in_quotes(path_to_utf8(task.input)) +
          " are the same file, given twice, so " + std::string(outcome) +
          ". Give it once.");
    }
    for (const std::string& key : input_keys) inputs.emplace(key, i);
  }
  return inputs;
}

}  // namespace

void check_inputs(const std::vector<TagTask>& tasks, std::string_view outcome,
                  const FolderIgnoresCase& ignores_case) {
  FileKeys keys(ignores_case);
  input_keys_of(tasks, keys, outcome);
}

bool is_one_of_inputs(const std::filesystem::path& path,
                      const std::vector<std::filesystem::path>& inputs,
                      const FolderIgnoresCase& ignores_case) {
  FileKeys keys(ignores_case);
  std::unordered_set<std::string> known;
  for (const auto& input : inputs) {
    for (std::string& key : keys.of(input)) known.insert(std::move(key));
  }
  for (const std::string& key : keys.of(path)) {
    if (known.contains(key)) return true;
  }
  return false;
}

void check_tasks(const std::vector<TagTask>& tasks,
                 const FolderIgnoresCase& ignores_case) {
  FileKeys keys(ignores_case);
  const std::unordered_map<std::string, std::size_t> inputs =
      input_keys_of(tasks, keys, "nothing was tagged");
  std::unordered_map<std::string, std::size_t> outputs;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const TagTask& task = tasks[i];
    const std::vector<std::string> output_keys = keys.of(task.output);
    if (find_any(inputs, output_keys)) {
      throw OutputError(
          in_quotes(path_to_utf8(task.output)) +
          " is also an input of this run, so it was not replaced. Tag " +
          in_quotes(path_to_utf8(task.input.filename())) + " and " +
          in_quotes(path_to_utf8(task.output.filename())) +
          " in separate runs.");
    }
    if (const auto earlier = find_any(outputs, output_keys)) {
      const TagTask& first = tasks[*earlier];
      throw OutputError(
          in_quotes(path_to_utf8(first.input)) + " and " +
          in_quotes(path_to_utf8(task.input)) + " would both be written to " +
          in_quotes(path_to_utf8(first.output)) +
          ", so nothing was tagged. Rename one of them, or tag them in "
          "separate runs.");
    }
    for (const std::string& key : output_keys) outputs.emplace(key, i);
  }
  // An output that is not a regular file would be lost (a device, a FIFO):
  // refused before any output is written. (Inputs are refused as they are
  // read, where the run stops at a file that cannot be read.)
  for (const TagTask& task : tasks) check_replaceable(task.output);
}

namespace {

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

int lemma_field(const MecabModel& model) {
  const std::vector<std::string> names = dictionary_field_names(path_from_utf8(model.where()));
  const auto it = std::find(names.begin(), names.end(), "lemma");
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

std::vector<std::filesystem::path> dictionary_files_read(
    const MecabModel& model, const std::filesystem::path& given) {
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::path& folder : {given, path_from_utf8(model.where())}) {
    if (folder.empty()) continue;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::error_code kind;
      if (it->is_regular_file(kind)) files.push_back(it->path());
    }
  }
  return files;
}

void check_not_read(const std::vector<TagTask>& tasks,
                    const std::vector<std::filesystem::path>& read,
                    const FolderIgnoresCase& ignores_case) {
  if (read.empty()) return;
  FileKeys keys(ignores_case);
  std::unordered_map<std::string, std::size_t> known;
  for (std::size_t i = 0; i < read.size(); ++i) {
    for (std::string& key : keys.of(read[i])) known.emplace(std::move(key), i);
  }
  for (const TagTask& task : tasks) {
    if (find_any(known, keys.of(task.output))) {
      throw OutputError(in_quotes(path_to_utf8(task.output)) +
                        " is read by this run (own words, a dictionary or a "
                        "table), so it was not replaced and nothing was tagged. "
                        "Keep those files apart from the outputs.");
    }
  }
}

namespace {

struct TaggedBlock final : BlockResult {
  std::string text;
};

// The tagging output: each block's text written in order into the file's
// output, put in place when the file is done.
class OutputConsumer final : public FileConsumer {
 public:
  OutputConsumer(const std::filesystem::path& target, const OutputFormat& format,
                 SideTasks& side)
      : out_(target, format, &side) {}
  void take(BlockResult& result) override {
    out_.write(static_cast<TaggedBlock&>(result).text);
  }
  void finish() override { out_.commit(); }

 private:
  OutputWriter out_;  // not committed, it leaves the earlier output as it was
};

class TaggingWork final : public FileWork {
 public:
  TaggingWork(const std::vector<TagTask>& tasks, const OutputFormat& format)
      : tasks_(tasks), format_(format) {}

  std::unique_ptr<FileConsumer> open(std::size_t index, SideTasks& side) override {
    return std::make_unique<OutputConsumer>(tasks_[index].output, format_, side);
  }

  std::unique_ptr<BlockResult> analyse(std::size_t index, LineTagger& tagger,
                                       const TextBlock& block) override {
    auto result = std::make_unique<TaggedBlock>();
    std::uint64_t number = block.first_line;
    for_each_raw_line(block.text, [&](std::string_view line) {
      append_line(tagger, line, number++, format_, tasks_[index], result->text);
    });
    return result;
  }

 private:
  const std::vector<TagTask>& tasks_;
  const OutputFormat format_;
};

}  // namespace

RunResult run_tagging(const MecabModel& model, const std::vector<TagTask>& tasks,
                      const OutputFormat& format, const RunOptions& options) {
  check_tasks(tasks);
  check_not_read(tasks, options.also_read);
  remove_stale_temporaries_of(tasks);
  TaggingWork work(tasks, format);
  return schedule_files(model, tasks, work, options);
}

}  // namespace sorvika
