// sorvika-keywords: the words that set the files given apart from a
// reference, counted from its files or read from a count table.
//   sorvika-keywords [--columns LIST] [--skip CONDITION]... [--min-count K]
//                    (--reference FILE... | --reference-table TABLE) [-o FILE] FILE...
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "failure.h"
#include "fs/paths.h"
#include "study/keywords.h"
#include "study/word_counts.h"
#include "study_command.h"

namespace {

namespace cli = sorvika::cli;

// Opens the messages said here and, through StudyArgs, those said by the shared study functions.
constexpr std::string_view kProgram = "sorvika-keywords";

// Shown for --help by read_arguments. The defaults, formulas and exit statuses are plain text
// here, so a change to min_count's default, to the statuses compare_files returns or to the
// table's columns has to be made in this text too.
constexpr const char* kUsage =
    "Usage: sorvika-keywords [--columns LIST] [--skip CONDITION]... [--min-count K]\n"
    "                        (--reference FILE|FOLDER... | --reference-table TABLE)\n"
    "                        [-o FILE] [--dicdir DIR] [--words FILE]\n"
    "                        [--encoding NAME] [--jobs N] FILE|FOLDER...\n"
    "Compares the words of the files given (the target) with a reference, as\n"
    "sorvika-count counts them: one row per key in either, with its count in\n"
    "each and how strongly it belongs to one side, highest ll first.\n"
    "\n"
    "  --reference FILE  a reference file or folder, counted with the same\n"
    "                  options; may be repeated\n"
    "  --reference-table TABLE\n"
    "                  a table sorvika-count wrote with the same columns (a\n"
    "                  merge of shards too), as the reference\n"
    "  --columns LIST, --skip CONDITION\n"
    "                  as for sorvika-count (default lemma,pos)\n"
    "  --min-count K   only keys counted K times or more on both sides\n"
    "                  together (default 1)\n"
    "  -o FILE         write FILE (CSV, or a workbook when it ends in .xlsx)\n"
    "                  instead of standard output\n"
    "  --dicdir DIR, --words FILE, --encoding NAME, --jobs N, --engine E\n"
    "                  as for sorvika-tag\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "The columns after the key: count (a, in the target), ref_count (b),\n"
    "ll = 2(a ln(a/E1) + b ln(b/E2)) with E1 = N1(a+b)/(N1+N2) and\n"
    "E2 = N2(a+b)/(N1+N2), log_ratio = log2((a'/N1)/(b'/N2)) with 0 counted\n"
    "as 0.5, and simple_maths = (a*10^6/N1 + 1)/(b*10^6/N2 + 1), where N1 and\n"
    "N2 are the words counted on each side; 4 decimals. A positive log_ratio\n"
    "is the target's.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 usage\n"
    "error, 130 stopped by Ctrl+C (SIGINT), 141 by a closed pipe, 143 by SIGTERM.\n";

// What the command line asks for, besides the shared options.
struct KeywordArguments {
  // Carries the program's name with the options, as the shared functions say their messages under
  // study.program.
  cli::StudyArgs study{kProgram};
  cli::CountedWords counted;
  std::vector<std::string> references;
  // Once read_keyword_arguments has returned nothing, either this is set or `references` has an
  // entry, not both; compare_files relies on that to choose where the reference comes from.
  std::optional<std::string> reference_table;
  std::uint64_t min_count = 1;
  std::vector<std::string> files;
};

// Reads the arguments into `keywords`. The status to end with when that is
// all (--help, --version, a usage error, said), else nothing.
std::optional<int> read_keyword_arguments(const std::vector<std::string>& args,
                                          KeywordArguments& keywords) {
  // Returns true for an option it has taken and false for one that nobody here knows. A repeated
  // --reference adds to the list, while a repeated --reference-table replaces the earlier one.
  const auto take = [&](cli::Option& option) {
    if (option.is("--reference")) {
      keywords.references.push_back(option.value());
    } else if (option.is("--reference-table")) {
      keywords.reference_table = option.value();
    } else {
      // The chain ends at the first function that takes the option, so its value is not read
      // twice.
      return cli::take_counted_option(option, keywords.counted) ||
             cli::take_min_count(option, keywords.min_count) ||
             cli::take_study_option(option, keywords.study);
    }
    return true;
  };
  if (const auto done = cli::read_arguments(args, {kProgram, kUsage}, take, keywords.files)) {
    return done;
  }
  // True when the two are given together or not at all. With neither, both sides are true; with
  // both, both sides are false; with just one of them the sides differ and the run goes on.
  if (keywords.references.empty() == !keywords.reference_table) {
    return cli::usage_error(kProgram,
                            "give the reference: --reference FILE... or --reference-table "
                            "TABLE, one of them.");
  }
  if (keywords.files.empty()) return cli::usage_error(kProgram, "no FILE given.");
  return std::nullopt;
}

// The target's counts against the reference's, and the table written.
int compare_files(const KeywordArguments& args) {
  const cli::StudyArgs& study = args.study;
  std::vector<std::string> field_names;
  const auto model = cli::study_model(study, field_names);
  // study_model gives nothing when the own words could not be added.
  if (!model) return 2;
  sorvika::CountOptions count;
  // Caught here so that a wrong column or condition ends as a usage error with its own message,
  // not in main's handler for failures.
  try {
    count.columns = cli::count_columns(args.counted, field_names);
    count.skip = cli::skip_conditions(args.counted, field_names);
  } catch (const sorvika::ColumnError& e) {
    return cli::usage_error(kProgram, e.what());
  }
  const std::vector<sorvika::TagTask> tasks = cli::study_tasks(args.files, study);
  std::vector<sorvika::TagTask> reference_tasks;
  // Made with the same study options as the target's tasks, so both sides are read in the encoding
  // asked for.
  if (!args.references.empty()) reference_tasks = cli::study_tasks(args.references, study);
  // Gathers every file the command reads: the target, the model's own files, the reference files
  // or the reference table. output_refused holds -o against this list now, and the save gets it
  // again later, so a new kind of input has to be added here too.
  std::vector<std::filesystem::path> inputs = cli::files_read(*model, tasks);
  for (const auto& t : reference_tasks) inputs.push_back(t.input);
  if (args.reference_table) inputs.push_back(sorvika::path_from_utf8(*args.reference_table));
  if (cli::output_refused(study, inputs, "nothing was compared")) return 1;
  // The table first: a wrong one is found before the counting.
  sorvika::WordCounts reference;
  if (args.reference_table) {
    reference = sorvika::reference_table(sorvika::path_from_utf8(*args.reference_table));
    std::vector<std::string> names;
    // Taken from the columns as parsed, not from the text of --columns, so the default columns are
    // checked against the table as well.
    for (const auto& c : count.columns) names.push_back(c.name);
    sorvika::check_reference_columns(names, reference);
  }
  sorvika::CountResult target;
  // Used for the progress totals only, as one progress line covers both counts: 3 target files and
  // 5 reference files make a total of 8. With a reference table it is the target's files alone.
  std::vector<sorvika::TagTask> all = tasks;
  all.insert(all.end(), reference_tasks.begin(), reference_tasks.end());
  if (const auto stopped = cli::analyse_to_table(
          study, all, inputs,
          [&](const sorvika::RunOptions& options) {
            target = sorvika::count_words(model->model(), tasks, count, options);
            // The second count is left out when the table has already filled `reference`, or when
            // the first was stopped and its counts are not complete.
            if (args.reference_table || target.run.stopped) return;
            // Uses the same options as the first count, so one stop request and one progress line
            // serve both. A stop in here can leave `reference` partial, but analyse_to_table then
            // returns before the table is asked for.
            reference = sorvika::count_words(model->model(), reference_tasks, count, options).counts;
          },
          [&] {
            return sorvika::keywords_table(
                sorvika::keywords(target.counts, reference, args.min_count));
          })) {
    return *stopped;
  }
  // Said after the table is out and on standard error, so the notes do not mix with a CSV on
  // standard output.
  for (const auto& note : target.unpicked) std::cerr << kProgram << ": " << note << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cli::fail_writes_past_size_limit();
  KeywordArguments keywords;
  if (const auto done = read_keyword_arguments(cli::utf8_arguments(argc, argv), keywords)) {
    return *done;
  }
  // What compare_files does not handle itself, such as std::bad_alloc, is turned into a message
  // and an exit status here instead of ending the program through std::terminate.
  try {
    return compare_files(keywords);
  } catch (const std::exception&) {
    return cli::said_failure(kProgram,
                             "Out of memory while comparing the counts. Close other "
                             "programs, or give fewer files at a time.");
  }
}
