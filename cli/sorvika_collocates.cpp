// sorvika-collocates: the words that keep company with a node word, from
// the same analysis as sorvika-count.
//   sorvika-collocates [--window L,R] [--min-count K] [--columns LIST] [--skip C]...
//                      [--sort mi|t|ll|logdice|count] [-o FILE] NODE FILE...
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "failure.h"
#include "study/collocates.h"
#include "study/word_counts.h"
#include "study_command.h"

namespace {

namespace cli = sorvika::cli;

constexpr std::string_view kProgram = "sorvika-collocates";

// Printed by --help. By the formulas in it, N = 1000, R1 = 100, f_n = 12, f_c = 20 and O = 8 give
// E = 100*20/1000 = 2, mi = log2(8/2) = 2, t = 6/sqrt(8) = 2.1213 and logdice = 14 + log2(16/32) =
// 13.
constexpr const char* kUsage =
    "Usage: sorvika-collocates [--window L,R] [--min-count K] [--columns LIST]\n"
    "                          [--skip CONDITION]... [--sort mi|t|ll|logdice|count]\n"
    "                          [-o FILE] [--dicdir DIR] [--words FILE]\n"
    "                          [--encoding NAME] [--jobs N] NODE FILE|FOLDER...\n"
    "Finds the collocates of NODE, one word condition (e.g. lemma=使う): the\n"
    "words within L words before and R words after each word NODE picks, in\n"
    "the same line, counted as sorvika-count counts them, one row per key.\n"
    "\n"
    "  --window L,R    words before and after each node word (default 5,5)\n"
    "  --min-count K   only keys seen K times or more in the windows\n"
    "                  (default 1)\n"
    "  --columns LIST, --skip CONDITION\n"
    "                  as for sorvika-count (default lemma,pos); a skipped\n"
    "                  word takes no place\n"
    "  --sort ORDER    ll (the default), mi, t, logdice or count, highest\n"
    "                  first\n"
    "  -o FILE         write FILE (CSV, or a workbook when it ends in .xlsx)\n"
    "                  instead of standard output\n"
    "  --dicdir DIR, --words FILE, --encoding NAME, --jobs N, --engine E\n"
    "                  as for sorvika-tag\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "With N the words counted, R1 the word positions in at least one window,\n"
    "f_n the node's count, and for a key O its positions in the windows and\n"
    "f_c its count: count = O, total = f_c, E = R1*f_c/N, mi = log2(O/E),\n"
    "t = (O-E)/sqrt(O), logdice = 14 + log2(2*O/(f_n+f_c)), and ll the\n"
    "log-likelihood of the 2x2 table O, R1-O, f_c-O, N-R1-f_c+O; 4 decimals.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 usage\n"
    "error, 130 stopped by Ctrl+C (SIGINT), 141 by a closed pipe, 143 by SIGTERM.\n";

// What the command line asks for, besides the shared options.
struct CollocateArguments {
  cli::StudyArgs study{kProgram};
  cli::CountedWords counted;
  sorvika::CollocateOptions options;  // the window and --min-count
  // Has to agree with the default that kUsage names.
  sorvika::CollocateOrder order = sorvika::CollocateOrder::ll;
  std::string node;
  // Holds NODE as its first entry until read_collocate_arguments takes it off.
  std::vector<std::string> files;
};

// Reads the arguments into `collocates`. The status to end with when that
// is all (--help, --version, a usage error, said), else nothing.
std::optional<int> read_collocate_arguments(const std::vector<std::string>& args,
                                            CollocateArguments& collocates) {
  const auto take = [&](cli::Option& option) {
    if (option.is("--window")) {
      // A refusal ends the reading with status 2, so whatever was put in `left` and `right` by
      // then is not used.
      if (!sorvika::parse_window(option.value(), collocates.options.left,
                                 collocates.options.right)) {
        throw cli::UsageError("--window takes L,R: two whole numbers up to 1000.");
      }
    } else if (option.is("--sort")) {
      const std::string& value = option.value();
      const auto parsed = sorvika::parse_collocate_order(value);
      if (!parsed) {
        throw cli::UsageError("--sort takes mi, t, ll, logdice or count, not \"" + value + "\".");
      }
      collocates.order = *parsed;
    } else {
      // The option is offered to each reader in turn, stopping at the first that takes it. When
      // none does, the false result makes read_arguments report an unknown option.
      return cli::take_counted_option(option, collocates.counted) ||
             cli::take_min_count(option, collocates.options.min_count) ||
             cli::take_study_option(option, collocates.study);
    }
    return true;
  };
  // Positional arguments are gathered in one list, since which of them is NODE depends only on
  // their order; options may stand before, between or after them.
  if (const auto done = cli::read_arguments(args, {kProgram, kUsage}, take, collocates.files)) {
    return done;
  }
  if (collocates.files.empty()) return cli::usage_error(kProgram, "no NODE given.");
  // One argument alone is taken as NODE: "lemma=使う" by itself gives this message, not the one
  // above.
  if (collocates.files.size() < 2) return cli::usage_error(kProgram, "no FILE given.");
  // Copied before the erase, which destroys the element front() refers to. From "lemma=使う", a.txt
  // and b.txt, the node gets the first and `files` keeps the other two.
  collocates.node = collocates.files.front();
  collocates.files.erase(collocates.files.begin());
  return std::nullopt;
}

// The collocates counted in the files, and the table written.
int collocates_in_files(const CollocateArguments& args) {
  const cli::StudyArgs& study = args.study;
  std::vector<std::string> field_names;
  // The model comes first because it supplies the field names, and the conditions and columns
  // below are parsed against those.
  const auto model = cli::study_model(study, field_names);
  if (!model) return 2;
  // A copy, as `args` is const: the window and --min-count are already in it, while the node,
  // columns and skips could not be filled in before the dictionary was known.
  sorvika::CollocateOptions options = args.options;
  try {
    options.node = sorvika::parse_condition(args.node, field_names);
    options.columns = cli::count_columns(args.counted, field_names);
    // A ColumnError from any of these three calls is a mistake in the command, so it becomes
    // status 2 here; left to main's handler it would be said as a failure with status 1.
    options.skip = cli::skip_conditions(args.counted, field_names);
  } catch (const sorvika::ColumnError& e) {
    return cli::usage_error(kProgram, e.what());
  }
  const std::vector<sorvika::TagTask> tasks = cli::study_tasks(args.files, study);
  const std::vector<std::filesystem::path> inputs = cli::files_read(*model, tasks);
  // Asked before the analysis, so a refused output does not cost the time of a whole count.
  if (cli::output_refused(study, inputs, "nothing was counted")) return 1;
  // Declared outside the call because both lambdas work on it by reference: the first fills it,
  // the second sorts its rows and makes the table. Its notes are read after that.
  sorvika::CollocateResult result;
  if (const auto stopped = cli::analyse_to_table(
          study, tasks, inputs,
          [&](const sorvika::RunOptions& run) {
            result = sorvika::find_collocates(model->model(), tasks, options, run);
          },
          [&] {
            // Sorted before the table is made, so that the rows enter it in the order --sort asked
            // for.
            sorvika::sort_collocates(result.collocates.rows, args.order);
            return sorvika::collocates_table(result.collocates);
          })) {
    return *stopped;
  }
  // Said once the table is done, and on standard error, so the notes do not mix with CSV on
  // standard output. A run that stopped has returned above without them.
  for (const auto& note : result.unpicked) std::cerr << kProgram << ": " << note << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cli::fail_writes_past_size_limit();
  CollocateArguments collocates;
  // Tests whether there is a status, not its value: --help gives 0 and still ends the program
  // here.
  if (const auto done = read_collocate_arguments(cli::utf8_arguments(argc, argv), collocates)) {
    return *done;
  }
  try {
    return collocates_in_files(collocates);
  } catch (const std::exception&) {
    return cli::said_failure(kProgram,
                             "Out of memory while counting collocates. Close other programs, "
                             "or give fewer files at a time.");
  }
}
