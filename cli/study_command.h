// What the commands that study a corpus share (sorvika-count, -find,
// -keywords, -collocates): the analysis options and -o, the files to read,
// the dictionary with own words, the run, and where the table goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "run/run_model.h"
#include "run/tag_run.h"
#include "study/word_condition.h"
#include "tag/columns.h"
#include "tag/mecab_model.h"
#include "write/table_file.h"

namespace sorvika::cli {

struct StudyArgs {
  explicit StudyArgs(std::string_view name) : program(name) {}
  std::string program;
  AnalysisOptions analysis;
  std::optional<std::string> output;  // -o FILE; standard output without
};

// Takes `option` when it is an analysis option or -o/--output. Throws
// UsageError for a bad value.
bool take_study_option(Option& option, StudyArgs& study);

// What the counting commands (sorvika-count, -keywords, -collocates) count
// a word as, and which words they leave out.
struct CountedWords {
  std::optional<std::string> columns;  // --columns
  std::vector<std::string> skips;      // each --skip
};

// Takes `option` when it is --columns or --skip.
bool take_counted_option(Option& option, CountedWords& counted);

// Takes `option` when it is --min-count. Throws UsageError for a value
// that is not a whole number.
bool take_min_count(Option& option, std::uint64_t& min_count);

// The columns of --columns (the dictionary's default when not given), as
// the counting commands read them. Throws ColumnError, a usage error.
std::vector<Column> count_columns(const CountedWords& counted,
                                  const std::vector<std::string>& field_names);

// The --skip conditions. Throws ColumnError (a usage error) for a bad one,
// or for more conditions than one set holds.
std::vector<WordCondition> skip_conditions(const CountedWords& counted,
                                           const std::vector<std::string>& field_names);

// The tasks for the FILE arguments (input_tasks), with a word for each
// name that is not UTF-8, which the table shows with replacement
// characters.
std::vector<TagTask> study_tasks(const std::vector<std::string>& given, const StudyArgs& study);

// The dictionary (and its field names), with own words when asked for.
// Nothing, said, for a words file that cannot be used (a usage error).
std::optional<RunModel> study_model(const StudyArgs& study,
                                   std::vector<std::string>& field_names);

// Every file the run reads: the inputs, the dictionary's files and sources,
// and the words file. -o may replace none of them.
std::vector<std::filesystem::path> files_read(const RunModel& model,
                                              const std::vector<TagTask>& tasks);

// True, said, when -o cannot take the table: it names one of the files
// read, or a file in a folder that is not there or takes no file. Checked
// before the run rather than after it, when the work would be lost;
// `nothing_done` ends the message ("nothing was counted").
bool output_refused(const StudyArgs& study, const std::vector<std::filesystem::path>& inputs,
                    const std::string& nothing_done);

// The exit status once a stop has come (Ctrl+C, SIGTERM, a broken pipe),
// said; nothing otherwise. Asked between the phases of a command, so that
// a stop after the analysis is heard as well.
std::optional<int> stopped_status(const StudyArgs& study);

// Runs `run` with the analysis options, a progress line on a terminal and
// Ctrl+C as a stop. The exit status when it did not finish (a signal),
// else nothing.
std::optional<int> run_study(const StudyArgs& study, const std::vector<TagTask>& tasks,
                             const std::function<void(const RunOptions&)>& run);

// Writes the table to -o FILE (CSV, or a workbook for .xlsx), else to
// standard output without the byte-order mark. A stop before the file is in
// place keeps the earlier one: the exit status then, as stopped_status.
std::optional<int> put_table(const Table& table, const StudyArgs& study,
                             const std::vector<std::filesystem::path>& inputs);

// What the counting commands do once their options are read: `analyse`
// runs (run_study), then the table that `table` makes of its result goes
// out (put_table), a stop between them heard. The exit status when it did
// not all happen, else nothing.
std::optional<int> analyse_to_table(const StudyArgs& study, const std::vector<TagTask>& tasks,
                                    const std::vector<std::filesystem::path>& inputs,
                                    const std::function<void(const RunOptions&)>& analyse,
                                    const std::function<Table()>& table);

// Standard output as bytes: on Windows, no CR added before each LF.
void binary_stdout();

}  // namespace sorvika::cli
