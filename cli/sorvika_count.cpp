// sorvika-count: frequency lists of text files, from the same analysis as
// sorvika-tag, and the sum of lists counted apart.
//   sorvika-count [--columns LIST] [--skip CONDITION]... [--per-file] [--stats] [-o FILE] FILE...
//   sorvika-count --merge [--stats] [-o FILE] TABLE...
#include <string>
#include <vector>

#include "study/word_counts.h"
#include "study_command.h"

namespace {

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
    "  --dicdir DIR, --words FILE, --encoding NAME, --jobs N\n"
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

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::vector<std::string> args = utf8_arguments(argc, argv);
  StudyArgs study;
  study.program = "sorvika-count";
  std::optional<std::string> columns;
  std::vector<std::string> skips;
  bool per_file = false;
  bool stats = false;
  bool merge = false;
  std::size_t ngram = 1;
  std::vector<std::string> positional;
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "sorvika-count " SORVIKA_VERSION "\n";
      return 0;
    } else if (arg == "--per-file") {
      per_file = true;
    } else if (arg == "--stats") {
      stats = true;
    } else if (arg == "--ngram") {
      const std::string value = i + 1 < args.size() ? args[++i] : "";
      if (value.size() != 1 || value[0] < '2' || value[0] > '9') {
        return study_usage_error(study.program, "--ngram takes a number from 2 to 9.");
      }
      ngram = static_cast<std::size_t>(value[0] - '0');
    } else if (arg == "--merge") {
      merge = true;
    } else if (arg == "--columns" || arg == "--skip") {
      if (i + 1 >= args.size()) return study_usage_error(study.program, arg + " needs a value.");
      if (arg == "--columns") {
        columns = args[++i];
      } else {
        skips.push_back(args[++i]);
      }
    } else if (const int taken = take_study_option(args, i, study)) {
      if (taken == 2) return 2;
    } else {
      return study_usage_error(study.program, "unknown option " + arg + ".");
    }
  }
  if (positional.empty()) {
    return study_usage_error(study.program, merge ? "no TABLE given." : "no FILE given.");
  }
  if (merge) {
    if (columns || !skips.empty() || per_file || ngram > 1) {
      return study_usage_error(study.program,
                               "--merge adds up tables as they are: --columns, --skip, "
                               "--ngram and --per-file belong to the runs that made them "
                               "(--stats works the statistics out again).");
    }
    try {
      std::vector<std::filesystem::path> tables;
      for (const auto& t : positional) tables.push_back(sorvika::path_from_utf8(t));
      catch_stop_signals();
      const sorvika::WordCounts merged = sorvika::merge_count_tables(tables, stats);
      if (const auto stopped = put_table(sorvika::count_table(merged), study, tables)) {
        return *stopped;
      }
    } catch (const std::exception& e) {
      std::cerr << study.program << ": " << e.what() << std::endl;
      return 1;
    }
    return 0;
  }
  try {
    std::vector<std::string> field_names;
    const auto model = study_model(study, field_names);
    if (!model) return 2;
    sorvika::CountOptions count;
    count.per_file = per_file;
    count.stats = stats;
    count.ngram = ngram;
    try {
      count.columns = count_columns(columns, field_names);
      count.skip = skip_conditions(skips, field_names);
    } catch (const sorvika::ColumnError& e) {
      return study_usage_error(study.program, e.what());
    }
    const std::vector<sorvika::TagTask> tasks = study_tasks(positional, study);
    const std::vector<std::filesystem::path> inputs = files_read(study, *model, tasks);
    if (output_refused(study, inputs, "nothing was counted")) return 1;
    sorvika::CountResult result;
    if (const auto stopped = run_study(study, tasks, [&](const sorvika::RunOptions& options) {
          result = sorvika::count_words(*model, tasks, count, options);
          return result.run;
        })) {
      return *stopped;
    }
    if (const auto stopped = stopped_status(study)) return *stopped;
    if (const auto stopped =
            put_table(sorvika::count_table(std::move(result.counts)), study, inputs)) {
      return *stopped;
    }
    for (const auto& note : result.unpicked) std::cerr << study.program << ": " << note << std::endl;
  } catch (const sorvika::EncodingError& e) {
    std::cerr << study.program << ": " << e.command_message() << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << study.program << ": Out of memory while counting. Close other programs, or "
                 "give fewer files at a time." << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << study.program << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
