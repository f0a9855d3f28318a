/*
 * Takes a counting command from its shared options to its written table. The take_ functions fill
 * StudyArgs and CountedWords, study_model loads the dictionary whose field names the columns and
 * conditions are parsed with, and output_refused is to be called before the work so that a bad -o
 * costs no run. analyse_to_table then chains run_study, the caller's table function and put_table.
 * These last steps answer with an optional exit status, where nothing means go on. They share
 * stop_signal, which is read again after each stage because a signal can come at any time.
 */
#include "study_command.h"

#include <cstdio>
#include <iostream>
#include <stop_token>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "analysis.h"
#include "dict/dictionary.h"
#include "errors.h"
#include "fs/atomic_file.h"
#include "fs/paths.h"
#include "input_files.h"
#include "progress_line.h"
#include "read/utf8.h"
#include "run/run_progress.h"
#include "stop_signals.h"
#include "study/table_save.h"
#include "study/word_counts.h"

namespace sorvika::cli {

// False means the option is not one of these, so the caller can offer it to another function or
// refuse it.
bool take_study_option(Option& option, StudyArgs& study) {
  if (take_analysis_option(option, study.analysis)) return true;
  if (!option.is("-o") && !option.is("--output")) return false;
  const std::string& value = option.value();
  if (value.empty()) throw UsageError(option.name() + " needs a file name.");
  study.output = value;
  return true;
}

// The last --columns wins, while each --skip is added to those before it.
bool take_counted_option(Option& option, CountedWords& counted) {
  if (option.is("--columns")) {
    counted.columns = option.value();
  } else if (option.is("--skip")) {
    counted.skips.push_back(option.value());
  } else {
    return false;
  }
  return true;
}

bool take_min_count(Option& option, std::uint64_t& min_count) {
  if (!option.is("--min-count")) return false;
  const std::string& value = option.value();
  // Only digits pass, as std::stoull alone would take " 5" and wrap "-1" round to a huge number.
  // Nine digits at most means 999999999 is the largest value, so the conversion cannot overflow or
  // throw. 0 is accepted.
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError("--min-count takes a whole number.");
  }
  min_count = std::stoull(value);
  return true;
}

std::vector<Column> count_columns(const CountedWords& counted,
                                  const std::vector<std::string>& field_names) {
  return parse_columns(counted.columns ? *counted.columns : default_count_columns(field_names),
                       field_names, ColumnSet::counting);
}

std::vector<WordCondition> skip_conditions(const CountedWords& counted,
                                           const std::vector<std::string>& field_names) {
  std::vector<WordCondition> skip;
  for (const auto& s : counted.skips) skip.push_back(parse_condition(s, field_names));
  // A set checks that it can hold them all; the runs make their own.
  const ConditionSet checked(skip);
  return skip;
}

std::vector<TagTask> study_tasks(const std::vector<std::string>& given, const StudyArgs& study) {
  std::vector<TagTask> tasks = input_tasks(given, study.program, study.analysis.encoding);
  for (const auto& task : tasks) {
    const std::string name = path_to_utf8(task.input);
    // Only a warning: the file stays in the tasks. The name is shown with its bad bytes replaced,
    // so the message itself is valid UTF-8.
    if (find_invalid_utf8(name) != std::string::npos) {
      std::cerr << study.program << ": The name " << in_quotes(replace_invalid_utf8(name))
                << " is not UTF-8: the table shows its bad bytes as U+FFFD ("
                << "\xEF\xBF\xBD)." << std::endl;
    }
  }
  return tasks;
}

std::optional<RunModel> study_model(const StudyArgs& study,
                                   std::vector<std::string>& field_names) {
  RunModel model = load_dictionary(study.program, study.analysis);
  // Filled before the own words are added, so field_names is set even when nothing is returned.
  field_names = dictionary_field_names(path_from_utf8(model.model().where()));
  if (!add_own_words(study.program, model)) return std::nullopt;
  return model;
}

// Counts the files the model was loaded from as inputs too, so that -o cannot name one of them and
// replace it.
std::vector<std::filesystem::path> files_read(const RunModel& model,
                                              const std::vector<TagTask>& tasks) {
  std::vector<std::filesystem::path> read = inputs_of(tasks);
  for (auto& file : model.files_read()) read.push_back(std::move(file));
  return read;
}

namespace {

// True, said, when -o names a file in a folder that is not there: found
// before the run, not after it when the table could not be kept.
bool output_folder_missing(const StudyArgs& study, const std::string& nothing_done) {
  // Needs study.output to be set, which output_refused makes sure of. "out/t.csv" gives the folder
  // "out"; a bare "t.csv" gives an empty one, meaning the current folder, which is not looked up.
  const std::filesystem::path folder = path_from_utf8(*study.output).parent_path();
  // With an error code is_directory does not throw: a folder that cannot be looked up counts as
  // missing.
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(os_path(folder), ec)) return false;
  std::cerr << study.program << ": Cannot write " << in_quotes(*study.output)
            << ": the folder " << in_quotes(path_to_utf8(folder)) << " is not there, so "
            << nothing_done << "." << std::endl;
  return true;
}

}  // namespace

bool output_refused(const StudyArgs& study, const std::vector<std::filesystem::path>& inputs,
                    const std::string& nothing_done) {
  // Standard output replaces no file, so there is nothing to refuse.
  if (!study.output) return false;
  const auto target = path_from_utf8(*study.output);
  if (is_one_of_inputs(target, inputs)) {
    std::cerr << study.program << ": " << in_quotes(*study.output)
              << " is one of the files read, so " << nothing_done
              << ". Write the table under another name." << std::endl;
    return true;
  }
  // Stands outside the try below, so an exception from here goes up to the caller and is not
  // turned into `true`.
  check_replaceable(target);
  if (output_folder_missing(study, nothing_done)) return true;
  // The temporary file is made once before the run, so that a folder that
  // takes no file is found before the work rather than after it.
  try {
    // Goes away at the end of the try block, before the run, with nothing written through it.
    const AtomicFile probe(target);
  } catch (const OutputError& e) {
    std::cerr << study.program << ": " << e.what() << " So " << nothing_done << "."
              << std::endl;
    return true;
  }
  return false;
}

// The status follows the shell's rule of 128 plus the signal: SIGINT (2) gives 130, SIGPIPE (13)
// 141, SIGTERM (15) 143. The message is said at each call once a signal has come, so callers
// return the status at once rather than ask again.
std::optional<int> stopped_status(const StudyArgs& study) {
  const int signal = stop_signal.load();
  if (signal == 0) return std::nullopt;
  std::cerr << study.program << ": Stopped: nothing was written." << std::endl;
  return 128 + signal;
}

std::optional<int> run_study(const StudyArgs& study, const std::vector<TagTask>& tasks,
                             const std::function<void(const RunOptions&)>& run) {
  // The handlers stay installed after this returns, so a Ctrl+C while the table is built or saved
  // still sets stop_signal.
  catch_stop_signals();
  std::stop_source stop;
  const SignalWatcher watcher(stop);
  RunOptions options;
  options.jobs = study.analysis.jobs;
  options.stop = stop.get_token();
  // Declared before `line`, which refers to it, so that it is destroyed after it. `run` has to
  // finish its work before returning, as the options point at this local.
  RunProgress progress;
  std::optional<ProgressLine> line;
  if (stderr_is_terminal()) {
    options.progress = &progress;
    line.emplace(progress, input_bytes(tasks), tasks.size());
  }
  run(options);
  // Ends the progress line first, so that a stop message does not land on it.
  if (line) line->finish();
  return stopped_status(study);
}

std::optional<int> put_table(const Table& table, const StudyArgs& study,
                             const std::vector<std::filesystem::path>& inputs) {
  if (const auto stopped = stopped_status(study)) return stopped;
  if (study.output) {
    // The watcher of run_study ended with that function, so the save needs its own to turn a
    // signal into a stop request.
    std::stop_source stop;
    const SignalWatcher watcher(stop);
    try {
      const std::size_t cut =
          save_table(table, path_from_utf8(*study.output), inputs, stop.get_token());
      if (cut > 0) std::cerr << study.program << ": " << cut_cells_note(cut) << std::endl;
    } catch (const Stopped&) {
      // This stop token is set off only by a signal in stop_signal, so there is a status to return
      // here.
      return stopped_status(study);
    }
    return std::nullopt;
  }
  // Without this, Windows would write each "\n" of the table as "\r\n".
  binary_stdout();
  const std::string bytes = table_csv(table, false);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  // Pushes out what is still buffered, so that a closed pipe or a failed write shows in the two
  // checks below.
  std::fflush(stdout);
  // The reader went away (SIGPIPE): a stop, not a failure.
  if (stop_signal.load() != 0) return 128 + stop_signal.load();
  if (std::ferror(stdout)) throw OutputError("Cannot write the table to standard output.");
  return std::nullopt;
}

std::optional<int> analyse_to_table(const StudyArgs& study, const std::vector<TagTask>& tasks,
                                    const std::vector<std::filesystem::path>& inputs,
                                    const std::function<void(const RunOptions&)>& analyse,
                                    const std::function<Table()>& table) {
  if (const auto stopped = run_study(study, tasks, analyse)) return stopped;
  // Catches a signal that came since the last check, before time goes into building the table;
  // put_table looks once more when it is built.
  if (const auto stopped = stopped_status(study)) return stopped;
  return put_table(table(), study, inputs);
}

void binary_stdout() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace sorvika::cli
