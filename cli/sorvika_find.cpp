// sorvika-find: a concordance (key word in context) of text files, from
// the same analysis as sorvika-tag.
//   sorvika-find [--context N] [--sort text|left|right] [--columns LIST] [--plot FILE.svg]
//                [-o FILE] PATTERN FILE...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "errors.h"
#include "failure.h"
#include "fs/atomic_file.h"
#include "fs/file_identity.h"
#include "fs/paths.h"
#include "stop_signals.h"
#include "study/concordance.h"
#include "study/hit_spool.h"
#include "study_command.h"

namespace {

namespace cli = sorvika::cli;

constexpr std::string_view kProgram = "sorvika-find";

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
    "  --dicdir DIR, --words FILE, --encoding NAME, --jobs N, --engine E\n"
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

// What the command line asks for, besides the shared options.
struct FindArguments {
  cli::StudyArgs study{kProgram};
  std::size_t context = sorvika::kDefaultContextWords;
  sorvika::HitOrder order = sorvika::HitOrder::text;
  // Kept as typed, like the pattern: both can be parsed only against the dictionary's field names,
  // which are known once the model is loaded in find_in_files.
  std::optional<std::string> columns;
  std::optional<std::string> plot;
  std::string pattern;
  // While the arguments are being read this also holds PATTERN, as its first element;
  // read_find_arguments moves it out at the end.
  std::vector<std::string> files;
};

// Reads the arguments into `find`. The status to end with when that is all
// (--help, --version, a usage error, said), else nothing.
std::optional<int> read_find_arguments(const std::vector<std::string>& args,
                                       FindArguments& find) {
  // Called for each option: true says it was taken. Options that are not the concordance's own go
  // on to the shared study options, whose answer is passed back. Bad values are thrown as
  // UsageError.
  const auto take = [&](cli::Option& option) {
    if (option.is("--plot")) {
      const std::string& value = option.value();
      if (value.empty()) throw cli::UsageError("--plot needs a file name.");
      // The ending is compared with its case folded, so "plot.SVG" is accepted; the name is then
      // stored as it was typed.
      if (!sorvika::fold_ascii_case(value).ends_with(".svg")) {
        throw cli::UsageError("--plot writes SVG: give a name ending in .svg, not \"" + value +
                              "\".");
      }
      find.plot = value;
    } else if (option.is("--columns")) {
      find.columns = option.value();
    } else if (option.is("--sort")) {
      const std::string& value = option.value();
      const auto parsed = sorvika::parse_hit_order(value);
      if (!parsed) throw cli::UsageError("--sort takes text, left or right, not \"" + value + "\".");
      find.order = *parsed;
    } else if (option.is("--context")) {
      const std::string& value = option.value();
      // The tests run left to right, so std::stoul sees only one to four digits and can neither
      // throw nor overflow. "0" and "1000" pass, "1001" is too large, and "-1" fails on its sign.
      // "00010" is refused for its length, though its value would fit.
      if (value.empty() || value.size() > 4 ||
          value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(value) > 1000) {
        throw cli::UsageError("--context takes a whole number from 0 to 1000.");
      }
      find.context = std::stoul(value);
    } else {
      return cli::take_study_option(option, find.study);
    }
    return true;
  };
  if (const auto done = cli::read_arguments(args, {kProgram, kUsage}, take, find.files)) {
    return done;
  }
  // The first positional argument is the pattern, so "うち a.txt" arrives as two entries. None at
  // all means the pattern is missing, and just one means it has no file to be sought in; the front
  // is split off only after both tests.
  if (find.files.empty()) return cli::usage_error(kProgram, "no PATTERN given.");
  if (find.files.size() < 2) return cli::usage_error(kProgram, "no FILE given.");
  find.pattern = find.files.front();
  find.files.erase(find.files.begin());
  return std::nullopt;
}

// Hands each hit to the plot and to the table, or to the spool that sorts
// them first.
struct Fan final : sorvika::HitSink {
  // Only the plot needs to hear of a file and its number of words: it places its ticks by them and
  // draws a strip for each file.
  void start_file(std::size_t file, std::uint64_t words) override {
    if (plot) plot->start_file(file, words);
  }
  void hit(const sorvika::Hit& hit) override {
    if (plot) plot->hit(hit);
    // A hit goes to the spool or to the table, never to both. Without a spool, rows must be set,
    // as it is used unchecked.
    if (spool) {
      spool->add(hit);
    } else {
      rows->write(hit);
    }
  }
  // None of the three is owned here. They point to objects in find_in_files, which must outlive
  // the search; plot and spool are null when not asked for.
  sorvika::DispersionPlot* plot = nullptr;
  sorvika::HitSpool* spool = nullptr;
  sorvika::HitRows* rows = nullptr;
};

// The matches found in the files, and the table (and plot) written.
int find_in_files(const FindArguments& args) {
  const cli::StudyArgs& study = args.study;
  std::vector<std::string> field_names;
  const auto model = cli::study_model(study, field_names);
  // No model ends the run with the usage status, before anything is read or written.
  if (!model) return 2;
  sorvika::FindOptions find;
  find.context = args.context;
  try {
    // Needs the field names that study_model filled in, so it cannot come earlier. A column the
    // dictionary does not have is thrown as ColumnError and becomes a usage error, still before
    // any output file is made.
    find.pattern = sorvika::parse_pattern(args.pattern, field_names);
    if (args.columns) {
      find.columns = sorvika::parse_columns(*args.columns, field_names, sorvika::ColumnSet::counting);
    }
  } catch (const sorvika::ColumnError& e) {
    return cli::usage_error(kProgram, e.what());
  }
  const std::vector<sorvika::TagTask> tasks = cli::study_tasks(args.files, study);
  // The model is passed along with the tasks, so the list to guard covers what the model read as
  // well as the texts. Both tests below must come before the TableWriter is made.
  const std::vector<std::filesystem::path> inputs = cli::files_read(*model, tasks);
  if (cli::output_refused(study, inputs, "nothing was searched")) return 1;
  if (args.plot && sorvika::is_one_of_inputs(sorvika::path_from_utf8(*args.plot), inputs)) {
    std::cerr << kProgram << ": " << sorvika::in_quotes(*args.plot)
              << " is one of the files read, so nothing was searched. Write the plot "
                 "under another name."
              << std::endl;
    return 1;
  }
  // The table is written as the hits come, in text order, or sorted
  // from a spool on disk: memory stays bounded whatever the hits. Its
  // file is made first, so that a folder that takes none fails at once.
  const sorvika::Table kinds = sorvika::concordance_header([&] {
    // The names follow the order of find.columns, so the extra headings stand in the order the
    // user listed them.
    std::vector<std::string> names;
    for (const auto& column : find.columns) names.push_back(column.name);
    return names;
  }());
  // Without this, Windows would turn each LF written into CR LF, and the table's CR LF line ends
  // would be doubled.
  if (!study.output) cli::binary_stdout();
  sorvika::TableWriter table = study.output
                                   ? sorvika::TableWriter(sorvika::path_from_utf8(*study.output), kinds)
                                   : sorvika::TableWriter(stdout, kinds);
  const std::vector<std::string> files = sorvika::file_names(tasks);
  std::optional<sorvika::DispersionPlot> dispersion;
  if (args.plot) dispersion.emplace(files);
  std::optional<sorvika::HitSpool> spool;
  // Text order is the order in which hits arrive, so it needs no spool; left and right can be
  // sorted only once the last hit is known.
  if (args.order != sorvika::HitOrder::text) spool.emplace();
  sorvika::HitRows rows(table, files);
  Fan fan;
  fan.plot = dispersion ? &*dispersion : nullptr;
  fan.spool = spool ? &*spool : nullptr;
  fan.rows = &rows;
  find.sink = &fan;
  // The hits go out through the sink as they are found, so none are to be kept in the result;
  // keeping them would let memory grow with their number.
  find.keep = 0;
  // The neighbouring words are asked for only when the sort compares them; in text order they
  // would be work for nothing.
  find.context_words = args.order != sorvika::HitOrder::text;
  sorvika::FindResult result;
  // The reader of standard output went away: a stop, said by the status
  // alone, as the other commands have it.
  const auto reader_gone = [&] { return !study.output && cli::stop_signal.load() != 0; };
  try {
    // A status comes back only when the run was stopped. Otherwise result has been filled by the
    // callback, and the code below may read it.
    if (const auto stopped = cli::run_study(study, tasks, [&](const sorvika::RunOptions& options) {
          result = sorvika::find_words(model->model(), tasks, find, options);
        })) {
      // The status follows the shell's convention of 128 plus the signal: a closed pipe, SIGPIPE
      // or 13, gives the 141 the help text names.
      if (reader_gone()) return 128 + cli::stop_signal.load();
      return *stopped;
    }
  } catch (const sorvika::OutputError&) {
    // When the reader has gone, writing to it fails, so the error is only the echo of the stop.
    // With -o, or with no signal seen, it is a real failure and goes on to main.
    if (reader_gone()) return 128 + cli::stop_signal.load();
    throw;
  }
  if (args.plot) {
    sorvika::AtomicFile file(sorvika::path_from_utf8(*args.plot));
    file.write(dispersion->svg());
    // Asked between write and commit, so that a stop during the drawing returns before the plot is
    // put under its name.
    if (const auto stopped = cli::stopped_status(study)) return *stopped;
    file.commit();
  }
  // The search has ended by now, but sorting a large spool takes time as well; this second source
  // lets a signal stop that too, through the token handed to each().
  std::stop_source stop;
  const cli::SignalWatcher watcher(stop);
  try {
    // With a spool, no row has been written so far: the hits are now read back in the order asked
    // for. Without one, Fan wrote the rows during the search, and only the commit is left.
    if (spool) {
      spool->each(args.order, [&](const sorvika::Hit& hit) {
        rows.write(hit);
      }, stop.get_token());
    }
    // The last look before the commit: a run stopped by now must not put a table in place as if it
    // had finished.
    if (const auto stopped = cli::stopped_status(study)) return *stopped;
    // commit() tells how many cells had to be cut. That earns a note on standard error but no
    // failure, so the status stays 0.
    if (const std::size_t cut = table.commit(); cut > 0) {
      std::cerr << kProgram << ": " << sorvika::cut_cells_note(cut) << std::endl;
    }
  } catch (const sorvika::Stopped&) {
    if (reader_gone()) return 128 + cli::stop_signal.load();
    // The sort can report a stop for which stopped_status has no status to give; 130, the one for
    // Ctrl+C, then stands in.
    return cli::stopped_status(study).value_or(130);
  } catch (const sorvika::OutputError&) {
    // The order matters: a vanished reader is told by the status alone, another stop by its own
    // status, and only an error with no stop behind it is passed on as a failure to write.
    if (reader_gone()) return 128 + cli::stop_signal.load();
    if (const auto stopped = cli::stopped_status(study)) return *stopped;
    throw;
  }
  // Said last, once the table is complete, and on standard error, so the notes never mix with rows
  // on standard output.
  for (const auto& note : result.unpicked) std::cerr << kProgram << ": " << note << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Called before any other work, so that it holds for every file written later: the table, the
  // plot and the spool.
  cli::fail_writes_past_size_limit();
  FindArguments find;
  if (const auto done = read_find_arguments(cli::utf8_arguments(argc, argv), find)) return *done;
  try {
    // Errors thrown from here on are reported by said_failure, and the stops and usage errors come
    // back as plain statuses. The files, the spool and the table are all closed by their
    // destructors before the handler runs.
    return find_in_files(find);
  } catch (const std::exception&) {
    // The long text is only for running out of memory. The exception is not passed by name, so the
    // call has to stay inside this handler, where it is still the current one.
    return cli::said_failure(kProgram, "Out of memory while finding " + find.pattern +
                                           ". Give fewer files at a time, or a narrower "
                                           "pattern or context.");
  }
}
