// sorvika-count: frequency lists of text files, from the same analysis as
// sorvika-tag, and the sum of lists counted apart.
//   sorvika-count [--columns LIST] [--skip CONDITION]... [--per-file] [--stats] [-o FILE] FILE...
//   sorvika-count --merge [--stats] [-o FILE] TABLE...
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "failure.h"
#include "fs/paths.h"
#include "stop_signals.h"
#include "study/word_counts.h"
#include "study_command.h"

namespace {

namespace cli = sorvika::cli;

constexpr std::string_view kProgram = "sorvika-count";

// The 2 to 9 given for --ngram is checked separately in read_count_arguments, so the two must
// change together.
constexpr const char* kUsage =
    "Usage: sorvika-count [--columns LIST] [--skip CONDITION]... [--per-file]\n"
    "                     [--stats] [--ngram N] [-o FILE] [--dicdir DIR] [--words FILE]\n"
    "                     [--encoding NAME] [--jobs N] FILE...\n"
    "       sorvika-count --merge [--stats] [-o FILE] TABLE...\n"
    "Counts the words of UTF-8 text files as sorvika-tag analyses them: one\n"
    "row per distinct value of the columns with its count over all the\n"
    "files, highest first, then by the values in code-point order. A FOLDER\n"
    "given as a FILE stands for its .txt files.\n"
    "\n"
    "  --columns LIST  what a row is, e.g. lemma,pos (the default; surface\n"
    "                  for a dictionary whose field names are not known)\n"
    "  --skip CONDITION\n"
    "                  leave out the words CONDITION picks; may be repeated\n"
    "  --per-file      one more count column per file, named after it\n"
    "  --ngram N       count runs of N consecutive words of one line (2 to\n"
    "                  9), never across a skipped word; each column holds\n"
    "                  the N words' values joined by a space\n"
    "  --stats         per_million (the count per million words counted),\n"
    "                  range (the files it occurs in) and dp (Gries'\n"
    "                  deviation of proportions) after the count\n"
    "  --merge         add up tables counted with the same columns (shards\n"
    "                  counted apart) into the table one run would give\n"
    "  -o FILE         write FILE (CSV, or a workbook when it ends in .xlsx)\n"
    "                  instead of standard output\n"
    "  --dicdir DIR, --words FILE, --encoding NAME, --jobs N, --engine E\n"
    "                  as for sorvika-tag\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "A CONDITION is column=value pairs joined by &, all of which must hold;\n"
    "a value may hold * for any run of characters; a condition without = is\n"
    "a surface. Example: --skip 'pos=補助記号*' --skip 'pos=空白'.\n"
    "\n"
    "The table is UTF-8 CSV with a header row, CR LF line ends and cells in\n"
    "quotes where they hold a comma, a quote or a line end; a file starts\n"
    "with a byte-order mark, standard output does not.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 usage\n"
    "error, 130 stopped by Ctrl+C (SIGINT), 141 by a closed pipe, 143 by SIGTERM.\n";

// What the command line asks for, besides the shared options.
struct CountArguments {
  cli::StudyArgs study{kProgram};
  cli::CountedWords counted;
  bool per_file = false;
  bool stats = false;
  bool merge = false;
  // 1 counts single words. The option accepts nothing below 2, so a value above 1 also shows that
  // --ngram was given.
  std::size_t ngram = 1;
  // What the list means is settled by `merge`, which may be set after entries have been added.
  std::vector<std::string> files;  // or the tables of a merge
};

// Reads the arguments into `count`. The status to end with when that is
// all (--help, --version, a usage error, said), else nothing.
std::optional<int> read_count_arguments(const std::vector<std::string>& args,
                                        CountArguments& count) {
  const auto take = [&](cli::Option& option) {
    if (option.is("--per-file")) {
      count.per_file = true;
    } else if (option.is("--stats")) {
      count.stats = true;
    } else if (option.is("--ngram")) {
      // Read without throwing, so a missing value becomes "" and gets the same message as a wrong
      // one.
      const std::string value = option.value_or_empty();
      // The size is tested first, so value[0] is looked at only when there is exactly one
      // character. "", "10" and "03" are refused by length, "1" by range.
      if (value.size() != 1 || value[0] < '2' || value[0] > '9') {
        throw cli::UsageError("--ngram takes a number from 2 to 9.");
      }
      // The digit's distance from '0' is its number: '3' gives 3.
      count.ngram = static_cast<std::size_t>(value[0] - '0');
    } else if (option.is("--merge")) {
      count.merge = true;
    } else {
      // Each reader returns false for an option that is not its own, which passes it to the next;
      // false from both ends in the "unknown option" message.
      return cli::take_counted_option(option, count.counted) ||
             cli::take_study_option(option, count.study);
    }
    return true;
  };
  if (const auto done = cli::read_arguments(args, {kProgram, kUsage}, take, count.files)) {
    return done;
  }
  // Checked only after the whole command line is read, because --merge may follow the tables it
  // applies to and decides which word the message uses.
  if (count.files.empty()) {
    return cli::usage_error(kProgram, count.merge ? "no TABLE given." : "no FILE given.");
  }
  // These options shape how words are counted, and a merge counts none. --stats is let through,
  // since the statistics are worked out anew from the sums.
  if (count.merge && (count.counted.columns || !count.counted.skips.empty() || count.per_file || count.ngram > 1)) {
    return cli::usage_error(kProgram,
                            "--merge adds up tables as they are: --columns, --skip, "
                            "--ngram and --per-file belong to the runs that made them "
                            "(--stats works the statistics out again).");
  }
  return std::nullopt;
}

// --merge: the tables added up into the one a single run would give.
int merge_tables(const CountArguments& count) {
  // Needs no dictionary: the rows come from the tables themselves. Exceptions are handled here
  // because main calls this function outside its own try block.
  try {
    std::vector<std::filesystem::path> tables;
    for (const auto& t : count.files) tables.push_back(sorvika::path_from_utf8(t));
    // Called before the tables are read, as this path does not go through analyse_to_table.
    cli::catch_stop_signals();
    const sorvika::WordCounts merged = sorvika::merge_count_tables(tables, count.stats);
    // The tables are passed along as the inputs of this output. A status comes back only when the
    // command has to end with it; otherwise the merge is done and returns 0.
    if (const auto stopped = cli::put_table(sorvika::count_table(merged), count.study, tables)) {
      return *stopped;
    }
  } catch (const std::exception& e) {
    // Running out of memory is also said by its plain what() here, without the advice main adds
    // for a count.
    std::cerr << kProgram << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}

// The words of the files counted, and the table written.
int count_files(const CountArguments& args) {
  const cli::StudyArgs& study = args.study;
  std::vector<std::string> field_names;
  // Fills `field_names`, so it has to run before the columns and skips are parsed. With no model
  // the command ends with status 2 before any task is made.
  const auto model = cli::study_model(study, field_names);
  if (!model) return 2;
  sorvika::CountOptions count;
  count.per_file = args.per_file;
  count.stats = args.stats;
  count.ngram = args.ngram;
  try {
    // Settled only now because the default depends on the dictionary: lemma,pos, or surface when
    // its field names are not known.
    count.columns = cli::count_columns(args.counted, field_names);
    count.skip = cli::skip_conditions(args.counted, field_names);
  } catch (const sorvika::ColumnError& e) {
    // A column or condition that does not fit the dictionary is a usage error, status 2, and is
    // caught here so that main does not report it as a failed run.
    return cli::usage_error(kProgram, e.what());
  }
  const std::vector<sorvika::TagTask> tasks = cli::study_tasks(args.files, study);
  // The same list serves twice: for the check of the output just below and for the run that writes
  // the table.
  const std::vector<std::filesystem::path> inputs = cli::files_read(*model, tasks);
  // Comes ahead of the count, so that an output which cannot be accepted ends the command before
  // the long work.
  if (cli::output_refused(study, inputs, "nothing was counted")) return 1;
  // Outlives the call below, whose first lambda assigns it and whose second turns its counts into
  // the table.
  sorvika::CountResult result;
  // The second lambda moves the counts out to spare a copy of a list that can be large. After it
  // has run, `result.counts` must not be read; only `result.unpicked` is used from then on.
  if (const auto stopped = cli::analyse_to_table(
          study, tasks, inputs,
          [&](const sorvika::RunOptions& options) {
            result = sorvika::count_words(model->model(), tasks, count, options);
          },
          [&] { return sorvika::count_table(std::move(result.counts)); })) {
    return *stopped;
  }
  // Reached only when the run was not stopped. The notes go to standard error and leave the status
  // at 0.
  for (const auto& note : result.unpicked) std::cerr << kProgram << ": " << note << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cli::fail_writes_past_size_limit();
  CountArguments count;
  // A status of 0, as after --version, ends the program too, since the test is for its presence.
  if (const auto done = read_count_arguments(cli::utf8_arguments(argc, argv), count)) {
    return *done;
  }
  // Branches off before the try block: merge_tables says its own failures, and the advice below
  // about giving fewer files is meant for a count.
  if (count.merge) return merge_tables(count);
  try {
    return count_files(count);
  } catch (const std::exception&) {
    return cli::said_failure(kProgram,
                             "Out of memory while counting. Close other programs, or give "
                             "fewer files at a time.");
  }
}
