// sorvika-collocates: the words that keep company with a node word, from
// the same analysis as sorvika-count.
//   sorvika-collocates [--window L,R] [--min-count K] [--columns LIST] [--skip C]...
//                      [--sort mi|t|ll|logdice|count] [-o FILE] NODE FILE...
#include <string>
#include <vector>

#include "study/collocates.h"
#include "study/word_counts.h"
#include "study_command.h"

namespace {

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
    "  --dicdir DIR, --words FILE, --encoding NAME, --jobs N\n"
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


}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::vector<std::string> args = utf8_arguments(argc, argv);
  StudyArgs study;
  study.program = "sorvika-collocates";
  std::optional<std::string> columns;
  std::vector<std::string> skips;
  sorvika::CollocateOptions options;
  sorvika::CollocateOrder order = sorvika::CollocateOrder::ll;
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
      std::cout << "sorvika-collocates " SORVIKA_VERSION "\n";
      return 0;
    } else if (arg == "--columns" || arg == "--skip" || arg == "--window" ||
               arg == "--min-count" || arg == "--sort") {
      if (i + 1 >= args.size()) return study_usage_error(study.program, arg + " needs a value.");
      const std::string& value = args[++i];
      if (arg == "--columns") {
        columns = value;
      } else if (arg == "--skip") {
        skips.push_back(value);
      } else if (arg == "--window") {
        if (!sorvika::parse_window(value, options.left, options.right)) {
          return study_usage_error(study.program,
                                   "--window takes L,R: two whole numbers up to 1000.");
        }
      } else if (arg == "--sort") {
        const auto parsed = sorvika::parse_collocate_order(value);
        if (!parsed) {
          return study_usage_error(study.program, "--sort takes mi, t, ll, logdice or count, not \"" +
                                                      value + "\".");
        }
        order = *parsed;
      } else {
        const auto k = min_count_value(value);
        if (!k) return study_usage_error(study.program, "--min-count takes a whole number.");
        options.min_count = *k;
      }
    } else if (const int taken = take_study_option(args, i, study)) {
      if (taken == 2) return 2;
    } else {
      return study_usage_error(study.program, "unknown option " + arg + ".");
    }
  }
  if (positional.empty()) return study_usage_error(study.program, "no NODE given.");
  if (positional.size() < 2) return study_usage_error(study.program, "no FILE given.");
  const std::string node_text = positional.front();
  positional.erase(positional.begin());
  try {
    std::vector<std::string> field_names;
    const auto model = study_model(study, field_names);
    if (!model) return 2;
    try {
      options.node = sorvika::parse_condition(node_text, field_names);
      options.columns = count_columns(columns, field_names);
      options.skip = skip_conditions(skips, field_names);
    } catch (const sorvika::ColumnError& e) {
      return study_usage_error(study.program, e.what());
    }
    const std::vector<sorvika::TagTask> tasks = study_tasks(positional, study);
    const std::vector<std::filesystem::path> inputs = files_read(study, *model, tasks);
    if (output_refused(study, inputs, "nothing was counted")) return 1;
    sorvika::CollocateResult result;
    if (const auto stopped = run_study(study, tasks, [&](const sorvika::RunOptions& run) {
          result = sorvika::find_collocates(*model, tasks, options, run);
          return result.run;
        })) {
      return *stopped;
    }
    if (const auto stopped = stopped_status(study)) return *stopped;
    sorvika::sort_collocates(result.collocates.rows, order);
    if (const auto stopped =
            put_table(sorvika::collocates_table(result.collocates), study, inputs)) {
      return *stopped;
    }
    for (const auto& note : result.unpicked) std::cerr << study.program << ": " << note << std::endl;
  } catch (const sorvika::EncodingError& e) {
    std::cerr << study.program << ": " << e.command_message() << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << study.program << ": Out of memory while counting collocates. Close other programs, or "
                 "give fewer files at a time." << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << study.program << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
