// sorvika-find: a concordance (key word in context) of text files, from
// the same analysis as sorvika-tag.
//   sorvika-find [--context N] [--sort text|left|right] [--columns LIST] [--plot FILE.svg]
//                [-o FILE] PATTERN FILE...
#include <optional>
#include <string>
#include <vector>

#include "fs/file_identity.h"
#include "study/concordance.h"
#include "study/hit_spool.h"
#include "study_command.h"

namespace {

constexpr const char* kUsage =
    "Usage: sorvika-find [--context N] [--sort text|left|right] [--columns LIST]\n"
    "                    [-o FILE] [--dicdir DIR] [--words FILE]\n"
    "                    [--encoding NAME] [--jobs N] PATTERN FILE...\n"
    "Finds PATTERN in UTF-8 text files as sorvika-tag analyses them and\n"
    "writes one row per match: file,line,left,match,right, where left and\n"
    "right are the text of up to N words on each side within the line, as\n"
    "the text stands. A FOLDER given as a FILE stands for its .txt files.\n"
    "\n"
    "PATTERN is one or more word conditions separated by spaces, which match\n"
    "consecutive words of one line in order, e.g. 'pos=動詞* うち に'. A\n"
    "condition is column=value pairs joined by &, all of which must hold; a\n"
    "value may hold * for any run of characters; a condition without = is a\n"
    "surface. A \\ takes the next character as it is.\n"
    "\n"
    "  --context N   words on each side (default 10)\n"
    "  --sort ORDER  text (file, line and position; the default), left (by\n"
    "                the words nearest the match going leftwards) or right\n"
    "                (by the words after it)\n"
    "  --plot FILE.svg also write a dispersion plot: a strip per file, a tick\n"
    "                per match at its place in the file\n"
    "  --columns LIST  one more column per listed column after right, e.g.\n"
    "                lemma,pos: the matched words' values joined by a space\n"
    "  -o FILE       write FILE (CSV, or a workbook when it ends in .xlsx)\n"
    "                instead of standard output\n"
    "  --dicdir DIR, --words FILE, --encoding NAME, --jobs N\n"
    "                as for sorvika-tag\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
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
  study.program = "sorvika-find";
  std::size_t context = sorvika::kDefaultContextWords;
  sorvika::HitOrder order = sorvika::HitOrder::text;
  std::optional<std::string> columns;
  std::optional<std::string> plot;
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
      std::cout << "sorvika-find " SORVIKA_VERSION "\n";
      return 0;
    } else if (arg == "--context" || arg == "--sort" || arg == "--columns" || arg == "--plot") {
      if (i + 1 >= args.size()) return study_usage_error(study.program, arg + " needs a value.");
      const std::string& value = args[++i];
      if (arg == "--plot") {
        if (value.empty()) return study_usage_error(study.program, "--plot needs a file name.");
        if (!sorvika::fold_ascii_case(value).ends_with(".svg")) {
          return study_usage_error(study.program,
                                   "--plot writes SVG: give a name ending in .svg, not \"" +
                                       value + "\".");
        }
        plot = value;
      } else if (arg == "--columns") {
        columns = value;
      } else if (arg == "--sort") {
        const auto parsed = sorvika::parse_hit_order(value);
        if (!parsed) {
          return study_usage_error(study.program,
                                   "--sort takes text, left or right, not \"" + value + "\".");
        }
        order = *parsed;
      } else {
        if (value.empty() || value.size() > 4 ||
            value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(value) > 1000) {
          return study_usage_error(study.program,
                                   "--context takes a whole number from 0 to 1000.");
        }
        context = std::stoul(value);
      }
    } else if (const int taken = take_study_option(args, i, study)) {
      if (taken == 2) return 2;
    } else {
      return study_usage_error(study.program, "unknown option " + arg + ".");
    }
  }
  if (positional.empty()) return study_usage_error(study.program, "no PATTERN given.");
  if (positional.size() < 2) return study_usage_error(study.program, "no FILE given.");
  const std::string pattern_text = positional.front();
  positional.erase(positional.begin());
  try {
    std::vector<std::string> field_names;
    const auto model = study_model(study, field_names);
    if (!model) return 2;
    sorvika::FindOptions find;
    find.context = context;
    try {
      find.pattern = sorvika::parse_pattern(pattern_text, field_names);
      if (columns) {
        find.columns = sorvika::parse_columns(*columns, field_names, sorvika::ColumnSet::counting);
      }
    } catch (const sorvika::ColumnError& e) {
      return study_usage_error(study.program, e.what());
    }
    const std::vector<sorvika::TagTask> tasks = study_tasks(positional, study);
    const std::vector<std::filesystem::path> inputs = files_read(study, *model, tasks);
    if (output_refused(study, inputs, "nothing was searched")) return 1;
    if (plot && sorvika::is_one_of_inputs(sorvika::path_from_utf8(*plot), inputs)) {
      std::cerr << study.program << ": " << sorvika::in_quotes(*plot)
                << " is one of the files read, so nothing was searched. Write the plot "
                   "under another name."
                << std::endl;
      return 1;
    }
    // The table is written as the hits come, in text order, or sorted
    // from a spool on disk: memory stays bounded whatever the hits. Its
    // file is made first, so that a folder that takes none fails at once.
    const sorvika::Table kinds = sorvika::concordance_header(
        [&] {
          std::vector<std::string> names;
          for (const auto& column : find.columns) names.push_back(column.name);
          return names;
        }());
#ifdef _WIN32
    if (!study.output) _setmode(_fileno(stdout), _O_BINARY);  // no CR added before each LF
#endif
    sorvika::TableWriter table = study.output
                                     ? sorvika::TableWriter(sorvika::path_from_utf8(*study.output), kinds)
                                     : sorvika::TableWriter(stdout, kinds);
    const std::vector<std::string> files = sorvika::file_names(tasks);
    std::optional<sorvika::DispersionPlot> dispersion;
    if (plot) dispersion.emplace(files);
    std::optional<sorvika::HitSpool> spool;
    if (order != sorvika::HitOrder::text) spool.emplace();
    struct Fan final : sorvika::HitSink {
      void start_file(std::size_t file, std::uint64_t words) override {
        if (plot) plot->start_file(file, words);
      }
      void hit(const sorvika::Hit& hit) override {
        if (plot) plot->hit(hit);
        if (spool) {
          spool->add(hit);
        } else {
          table->row(sorvika::concordance_row(*files, hit));
        }
      }
      sorvika::DispersionPlot* plot = nullptr;
      sorvika::HitSpool* spool = nullptr;
      sorvika::TableWriter* table = nullptr;
      const std::vector<std::string>* files = nullptr;
    } fan;
    fan.plot = dispersion ? &*dispersion : nullptr;
    fan.spool = spool ? &*spool : nullptr;
    fan.table = &table;
    fan.files = &files;
    find.sink = &fan;
    find.keep = 0;
    find.context_words = order != sorvika::HitOrder::text;
    sorvika::FindResult result;
    // The reader of standard output went away: a stop, said by the status
    // alone, as the other commands have it.
    const auto reader_gone = [&] { return !study.output && stop_signal.load() != 0; };
    try {
      if (const auto stopped = run_study(study, tasks, [&](const sorvika::RunOptions& options) {
            result = sorvika::find_words(*model, tasks, find, options);
            return result.run;
          })) {
        if (reader_gone()) return 128 + stop_signal.load();
        return *stopped;
      }
    } catch (const sorvika::OutputError&) {
      if (reader_gone()) return 128 + stop_signal.load();
      throw;
    }
    if (plot) {
      sorvika::AtomicFile file(sorvika::path_from_utf8(*plot));
      file.write(dispersion->svg());
      if (const auto stopped = stopped_status(study)) return *stopped;
      file.commit();
    }
    std::stop_source stop;
    const SignalWatcher watcher(stop);
    try {
      if (spool) {
        spool->each(order, [&](const sorvika::Hit& hit) {
          table.row(sorvika::concordance_row(files, hit));
        }, stop.get_token());
      }
      if (const auto stopped = stopped_status(study)) return *stopped;
      if (const std::size_t cut = table.commit(); cut > 0) {
        std::cerr << study.program << ": " << sorvika::cut_cells_note(cut) << std::endl;
      }
    } catch (const sorvika::Stopped&) {
      if (reader_gone()) return 128 + stop_signal.load();
      return stopped_status(study).value_or(130);
    } catch (const sorvika::OutputError&) {
      if (reader_gone()) return 128 + stop_signal.load();
      if (const auto stopped = stopped_status(study)) return *stopped;
      throw;
    }
    for (const auto& note : result.unpicked) std::cerr << study.program << ": " << note << std::endl;
  } catch (const sorvika::EncodingError& e) {
    std::cerr << study.program << ": " << e.command_message() << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << study.program << ": Out of memory while finding " << pattern_text
              << ". Give fewer files at a time, or a narrower pattern or context." << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << study.program << ": " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
