// What sorvika-count and sorvika-find share: the run options of
// sorvika-tag, the files to read, the dictionary with own words, and where
// the table goes. Included by each command's one source file.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#endif

#include "read/utf8.h"
#include "run/usable_cpus.h"
#include "command_line.h"
#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "fs/atomic_file.h"
#include "study/table_save.h"
#include "study/word_counts.h"
#include "tag/columns.h"

namespace {

struct StudyArgs {
  std::string program;
  std::optional<std::string> dicdir;
  std::optional<std::string> words_file;
  std::optional<std::string> output;
  unsigned jobs = sorvika::usable_cpus();
  sorvika::EncodingRequest encoding{sorvika::EncodingChoice::utf8_only,
                                    sorvika::Encoding::utf8};
};

int study_usage_error(const std::string& program, const std::string& message) {
  std::cerr << program << ": " << message << "\n"
            << "Try '" << program << " --help' for more.\n";
  return 2;
}

// Takes args[i] (and its value) when it is one of the shared options:
// 1 taken, 0 not one of them, 2 a usage error (said).
int take_study_option(const std::vector<std::string>& args, std::size_t& i,
                      StudyArgs& study) {
  const std::string& arg = args[i];
  const bool shared = arg == "--dicdir" || arg == "--words" || arg == "--encoding" ||
                      arg == "--jobs" || arg == "-o" || arg == "--output";
  if (!shared) return 0;
  if (i + 1 >= args.size()) {
    study_usage_error(study.program, arg + " needs a value.");
    return 2;
  }
  const std::string& value = args[++i];
  if (arg == "--dicdir") {
    if (value.empty()) {
      study_usage_error(study.program, "--dicdir needs a folder.");
      return 2;
    }
    study.dicdir = value;
  } else if (arg == "--words") {
    study.words_file = value;
  } else if (arg == "-o" || arg == "--output") {
    if (value.empty()) {
      study_usage_error(study.program, arg + " needs a file name.");
      return 2;
    }
    study.output = value;
  } else if (arg == "--encoding") {
    const auto request = sorvika::parse_encoding_request(value);
    if (!request) {
      study_usage_error(study.program,
                        "unknown encoding \"" + value +
                            "\"; --encoding takes auto, utf-8, cp932, shift_jis, "
                            "euc-jp, iso-2022-jp, utf-16 or utf-32.");
      return 2;
    }
    study.encoding = *request;
  } else {
    unsigned long n = 0;
    std::size_t used = 0;
    try {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        throw std::exception();
      }
      n = std::stoul(value, &used);
    } catch (...) {
      n = 0;
    }
    if (used != value.size() || n < 1 || n > 1024) {
      study_usage_error(study.program, "--jobs takes a whole number from 1 to 1024.");
      return 2;
    }
    study.jobs = static_cast<unsigned>(n);
  }
  return 1;
}

// The columns of --columns (the dictionary's default when not given) and
// the --skip conditions, as the counting commands read them. Throws
// ColumnError (a usage error) for a bad one, or for more conditions than
// one set holds.
inline std::vector<sorvika::Column> count_columns(
    const std::optional<std::string>& columns, const std::vector<std::string>& field_names) {
  return sorvika::parse_columns(columns ? *columns : sorvika::default_count_columns(field_names),
                                field_names, sorvika::ColumnSet::counting);
}
inline std::vector<sorvika::WordCondition> skip_conditions(
    const std::vector<std::string>& skips, const std::vector<std::string>& field_names) {
  std::vector<sorvika::WordCondition> skip;
  for (const auto& s : skips) skip.push_back(sorvika::parse_condition(s, field_names));
  (void)sorvika::ConditionSet(skip);
  return skip;
}

// --min-count's value: a whole number, or nothing.
inline std::optional<std::uint64_t> min_count_value(const std::string& value) {
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(value);
}

// The tasks for the FILE arguments: folders stand for their .txt files,
// earlier outputs given with their inputs are left out, encodings chosen.
std::vector<sorvika::TagTask> study_tasks(const std::vector<std::string>& given,
                                          const StudyArgs& study) {
  std::vector<std::string> files = expand_folders(given, study.program);
  sorvika::sort_code_point(files);
  std::vector<sorvika::TagTask> tasks;
  for (const auto& f : files) tasks.push_back(sorvika::task_for_path(sorvika::path_from_utf8(f)));
  if (const std::size_t left_out = sorvika::leave_out_earlier_outputs(tasks)) {
    std::cerr << study.program << ": " << sorvika::left_out_status(left_out) << std::endl;
  }
  sorvika::choose_encodings(tasks, study.encoding.choice, study.encoding.fixed);
  for (const auto& task : tasks) {
    const std::string name = sorvika::path_to_utf8(task.input);
    if (sorvika::find_invalid_utf8(name) != std::string::npos) {
      std::cerr << study.program << ": The name "
                << sorvika::in_quotes(sorvika::replace_invalid_utf8(name))
                << " is not UTF-8: the table shows its bad bytes as U+FFFD ("
                << "\xEF\xBF\xBD)." << std::endl;
    }
  }
  return tasks;
}

// The dictionary (and its field names), with own words when asked for.
// Nothing, said, for a words file that cannot be used (a usage error).
std::unique_ptr<sorvika::MecabModel> study_model(const StudyArgs& study,
                                                 std::vector<std::string>& field_names) {
  std::string note;
  auto model = sorvika::load_chosen_dictionary(
      study.dicdir ? sorvika::path_from_utf8(*study.dicdir) : std::filesystem::path(), {}, &note);
  if (!note.empty()) std::cerr << study.program << ": " << note << std::endl;
  field_names = sorvika::dictionary_field_names(sorvika::path_from_utf8(model->where()));
  if (study.words_file) {
    sorvika::PreparedWords prepared;
    try {
      prepared = sorvika::prepare_words(*model, sorvika::path_from_utf8(*study.words_file));
    } catch (const sorvika::InputError& e) {
      std::cerr << study.program << ": " << e.what() << std::endl;
      return nullptr;
    }
    for (const auto& n : prepared.notes) std::cerr << study.program << ": " << n << std::endl;
    model = std::move(prepared.model);
  }
  return model;
}

// Every file the run reads: the inputs, the dictionary's files and sources,
// and the words file. -o may replace none of them.
std::vector<std::filesystem::path> files_read(const StudyArgs& study,
                                              const sorvika::MecabModel& model,
                                              const std::vector<sorvika::TagTask>& tasks) {
  std::vector<std::filesystem::path> read = sorvika::inputs_of(tasks);
  for (auto& file : sorvika::dictionary_files_read(
           model, study.dicdir ? sorvika::path_from_utf8(*study.dicdir) : std::filesystem::path())) {
    read.push_back(std::move(file));
  }
  if (study.words_file) read.push_back(sorvika::path_from_utf8(*study.words_file));
  return read;
}

// True, said, when -o names a file in a folder that is not there: found
// before the run, not after it when the table could not be kept.
bool output_folder_missing(const StudyArgs& study, const std::string& nothing_done) {
  const std::filesystem::path folder = sorvika::path_from_utf8(*study.output).parent_path();
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(sorvika::os_path(folder), ec)) {
    return false;
  }
  std::cerr << study.program << ": Cannot write " << sorvika::in_quotes(*study.output)
            << ": the folder " << sorvika::in_quotes(sorvika::path_to_utf8(folder))
            << " is not there, so " << nothing_done << "." << std::endl;
  return true;
}

// True, said, when -o cannot take the table: it names one of the files
// read, or a file in a folder that is not there. Checked before the run
// rather than after it, when the work would be lost.
bool output_refused(const StudyArgs& study, const std::vector<std::filesystem::path>& inputs,
                    const std::string& nothing_done) {
  if (!study.output) return false;
  const auto target = sorvika::path_from_utf8(*study.output);
  if (sorvika::is_one_of_inputs(target, inputs)) {
    std::cerr << study.program << ": " << sorvika::in_quotes(*study.output)
              << " is one of the files read, so " << nothing_done
              << ". Write the table under another name." << std::endl;
    return true;
  }
  sorvika::check_replaceable(target);
  if (output_folder_missing(study, nothing_done)) return true;
  // The temporary file is made once before the run, so that a folder that
  // takes no file is found before the work rather than after it.
  try {
    const sorvika::AtomicFile probe(target);
  } catch (const sorvika::OutputError& e) {
    std::cerr << study.program << ": " << e.what() << " So " << nothing_done << "."
              << std::endl;
    return true;
  }
  return false;
}

// The exit status once a stop has come (Ctrl+C, SIGTERM, a broken pipe),
// said; nothing otherwise. Asked between the phases of a command, so that
// a stop after the analysis is heard as well.
std::optional<int> stopped_status(const StudyArgs& study) {
  const int signal = stop_signal.load();
  if (signal == 0) return std::nullopt;
  std::cerr << study.program << ": Stopped: nothing was written." << std::endl;
  return 128 + signal;
}

// Runs `run` with the shared options, a progress line on a terminal and
// Ctrl+C as a stop. The exit status when it did not finish (a signal),
// else nothing.
std::optional<int> run_study(const StudyArgs& study,
                             const std::vector<sorvika::TagTask>& tasks,
                             const std::function<sorvika::RunResult(
                                 const sorvika::RunOptions&)>& run) {
  catch_stop_signals();
  std::stop_source stop;
  const SignalWatcher watcher(stop);
  sorvika::RunOptions options;
  options.jobs = study.jobs;
  options.stop = stop.get_token();
  sorvika::RunProgress progress;
  std::optional<ProgressLine> line;
  if (stderr_is_terminal()) {
    options.progress = &progress;
    line.emplace(progress, sorvika::input_bytes(tasks), tasks.size());
  }
  run(options);
  if (line) line->finish();
  return stopped_status(study);
}

// Writes the table to -o FILE (CSV, or a workbook for .xlsx), else to
// standard output without the byte-order mark. A stop before the file is in
// place keeps the earlier one: the exit status then, as stopped_status.
[[maybe_unused]] std::optional<int> put_table(const sorvika::Table& table, const StudyArgs& study,
                             const std::vector<std::filesystem::path>& inputs) {
  if (const auto stopped = stopped_status(study)) return stopped;
  if (study.output) {
    std::stop_source stop;
    const SignalWatcher watcher(stop);
    try {
      const std::size_t cut = sorvika::save_table(table, sorvika::path_from_utf8(*study.output),
                                                  inputs, stop.get_token());
      if (cut > 0) std::cerr << study.program << ": " << sorvika::cut_cells_note(cut) << std::endl;
    } catch (const sorvika::Stopped&) {
      return stopped_status(study);
    }
    return std::nullopt;
  }
#ifdef _WIN32
  // The bytes as they are: no CR added before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const std::string bytes = sorvika::table_csv(table, false);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
  // The reader went away (SIGPIPE): a stop, not a failure.
  if (stop_signal.load() != 0) return 128 + stop_signal.load();
  if (std::ferror(stdout)) {
    throw sorvika::OutputError("Cannot write the table to standard output.");
  }
  return std::nullopt;
}

}  // namespace
