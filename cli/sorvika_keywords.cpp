// sorvika-keywords: the words that set the files given apart from a
// reference, counted from its files or read from a count table.
//   sorvika-keywords [--columns LIST] [--skip CONDITION]... [--min-count K]
//                    (--reference FILE... | --reference-table TABLE) [-o FILE] FILE...
#include <string>
#include <vector>

#include "study/keywords.h"
#include "study/word_counts.h"
#include "study_command.h"

namespace {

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
    "  --dicdir DIR, --words FILE, --encoding NAME, --jobs N\n"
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

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::vector<std::string> args = utf8_arguments(argc, argv);
  StudyArgs study;
  study.program = "sorvika-keywords";
  std::optional<std::string> columns;
  std::vector<std::string> skips;
  std::vector<std::string> references;
  std::optional<std::string> reference_table;
  std::uint64_t min_count = 1;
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
      std::cout << "sorvika-keywords " SORVIKA_VERSION "\n";
      return 0;
    } else if (arg == "--columns" || arg == "--skip" || arg == "--reference" ||
               arg == "--reference-table" || arg == "--min-count") {
      if (i + 1 >= args.size()) return study_usage_error(study.program, arg + " needs a value.");
      const std::string& value = args[++i];
      if (arg == "--columns") {
        columns = value;
      } else if (arg == "--skip") {
        skips.push_back(value);
      } else if (arg == "--reference") {
        references.push_back(value);
      } else if (arg == "--reference-table") {
        reference_table = value;
      } else {
        const auto k = min_count_value(value);
        if (!k) return study_usage_error(study.program, "--min-count takes a whole number.");
        min_count = *k;
      }
    } else if (const int taken = take_study_option(args, i, study)) {
      if (taken == 2) return 2;
    } else {
      return study_usage_error(study.program, "unknown option " + arg + ".");
    }
  }
  if (references.empty() == !reference_table) {
    return study_usage_error(study.program,
                             "give the reference: --reference FILE... or --reference-table "
                             "TABLE, one of them.");
  }
  if (positional.empty()) return study_usage_error(study.program, "no FILE given.");
  try {
    std::vector<std::string> field_names;
    const auto model = study_model(study, field_names);
    if (!model) return 2;
    sorvika::CountOptions count;
    try {
      count.columns = count_columns(columns, field_names);
      count.skip = skip_conditions(skips, field_names);
    } catch (const sorvika::ColumnError& e) {
      return study_usage_error(study.program, e.what());
    }
    const std::vector<sorvika::TagTask> tasks = study_tasks(positional, study);
    std::vector<sorvika::TagTask> reference_tasks;
    if (!references.empty()) reference_tasks = study_tasks(references, study);
    std::vector<std::filesystem::path> inputs = files_read(study, *model, tasks);
    for (const auto& t : reference_tasks) inputs.push_back(t.input);
    if (reference_table) inputs.push_back(sorvika::path_from_utf8(*reference_table));
    if (output_refused(study, inputs, "nothing was compared")) return 1;
    // The table first: a wrong one is found before the counting.
    sorvika::WordCounts reference;
    if (reference_table) {
      reference = sorvika::reference_table(sorvika::path_from_utf8(*reference_table));
      std::vector<std::string> names;
      for (const auto& c : count.columns) names.push_back(c.name);
      sorvika::check_reference_columns(names, reference);
    }
    sorvika::CountResult target;
    std::vector<sorvika::TagTask> all = tasks;
    all.insert(all.end(), reference_tasks.begin(), reference_tasks.end());
    if (const auto stopped = run_study(study, all, [&](const sorvika::RunOptions& options) {
          target = sorvika::count_words(*model, tasks, count, options);
          if (reference_table || target.run.stopped) return target.run;
          sorvika::CountResult ref = sorvika::count_words(*model, reference_tasks, count, options);
          reference = std::move(ref.counts);
          return ref.run;
        })) {
      return *stopped;
    }
    if (const auto stopped = stopped_status(study)) return *stopped;
    const sorvika::Keywords found = sorvika::keywords(target.counts, reference, min_count);
    if (const auto stopped = put_table(sorvika::keywords_table(found), study, inputs)) {
      return *stopped;
    }
    for (const auto& note : target.unpicked) std::cerr << study.program << ": " << note << std::endl;
  } catch (const sorvika::EncodingError& e) {
    std::cerr << study.program << ": " << e.command_message() << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << study.program << ": Out of memory while comparing the counts. Close other programs, or "
                 "give fewer files at a time." << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << study.program << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
