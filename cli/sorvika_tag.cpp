// sorvika-tag: the tagging run without a window, for batches and scripts.
//   sorvika-tag [--dicdir DIR] [--jobs N] [--words FILE] [--encoding NAME]
//               [--keep-going] MODE FILE|FOLDER...
//   sorvika-tag --layout lines|table|workbook [--columns LIST] [--dicdir DIR] ... FILE...
#include <cstddef>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "analysis.h"
#include "command_line.h"
#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "failure.h"
#include "fs/paths.h"
#include "input_files.h"
#include "progress_line.h"
#include "run/status.h"
#include "run/tag_run.h"
#include "stop_signals.h"
#include "tag/columns.h"
#include "tag/modes.h"
#include "write/layout_writer.h"

namespace {

namespace cli = sorvika::cli;

constexpr std::string_view kProgram = "sorvika-tag";

constexpr const char* kUsage =
    "Usage: sorvika-tag [--dicdir DIR] [--jobs N] [--words FILE]\n"
    "                   [--encoding NAME] [--keep-going] MODE FILE...\n"
    "       sorvika-tag --layout lines|table|workbook [--columns LIST]\n"
    "                   [--dicdir DIR] [--jobs N] [--words FILE] [--encoding NAME]\n"
    "                   [--keep-going] FILE...\n"
    "Segments or tags UTF-8 text files with MeCab and UniDic. Each FILE gets\n"
    "an output beside it, named with \"_TAG\" before \".txt\". A FOLDER\n"
    "given as a FILE stands for its .txt files (not its subfolders). Earlier\n"
    "outputs given with their inputs (a_TAG.txt beside a.txt) are left out.\n"
    "\n"
    "MODE is 分词 or seg (words separated by spaces), or 标注1..标注9 or\n"
    "tag1..tag9 (every word followed by its first N UniDic feature fields).\n"
    "\n"
    "--layout lines writes one output line per input line, each word as its\n"
    "columns joined by \"_\" (default columns surface,lemma,pos).\n"
    "--layout table writes FILE_TAG.csv, a header row and one row per word\n"
    "(default columns line,surface,lemma,pos,cType,cForm,lForm,pron,goshu).\n"
    "--layout workbook writes the same rows as FILE_TAG.xlsx, a spreadsheet\n"
    "with the header row frozen and filtered, line a number and every other\n"
    "cell text as written; past 1,048,576 rows the rows go on in a next sheet.\n"
    "LIST names columns separated by commas: surface, line, pos, or a field\n"
    "name from the dictionary's dicrc (f0, f1, ... when it names none).\n"
    "--columns alone means --layout lines.\n"
    "\n"
    "  --dicdir DIR  use the MeCab dictionary in DIR instead of searching\n"
    "                for UniDic\n"
    "  --jobs N      tag N files at a time (default: the number of cores)\n"
    "  --layout L    lines, table or workbook instead of a MODE\n"
    "  --columns C   the layout's columns, e.g. surface,lemma\n"
    "  --words FILE  tag the words of FILE (CSV: surface,like,reading,lemma)\n"
    "                as one word each, like the known word given as like\n"
    "  --encoding NAME\n"
    "                read files that are not UTF-8 in NAME: auto (the\n"
    "                encoding each file looks to be in), cp932 (or\n"
    "                shift_jis), euc-jp, iso-2022-jp, utf-16, utf-32 (with\n"
    "                a byte-order mark); utf-8, the default, reads UTF-8 only\n"
    "  --engine E    sorvika (the default: Sorvika's own analysis, with\n"
    "                MeCab's results) or mecab (MeCab's own analysis)\n"
    "  -k, --keep-going\n"
    "                go on past a file that cannot be read or written, and\n"
    "                list every such file at the end\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Ctrl+C stops as the window's Stop does: files in progress keep their\n"
    "earlier outputs, finished ones stay; a second Ctrl+C ends at once.\n"
    "\n"
    "Exit status: 0 done, 1 the run stopped at a file (or, with --keep-going,\n"
    "a file was skipped), 2 usage error, 130 stopped by Ctrl+C (SIGINT),\n"
    "143 by SIGTERM.\n";

// What the command line asks for.
struct TagArguments {
  cli::AnalysisOptions analysis;
  std::optional<sorvika::LayoutKind> layout;
  std::optional<std::string> columns;
  bool keep_going = false;
  std::optional<sorvika::Mode> mode;  // nothing for a layout
  std::vector<std::string> files;

  bool with_layout() const { return layout || columns; }
  sorvika::LayoutKind kind() const { return layout.value_or(sorvika::LayoutKind::lines); }
  sorvika::OutputKind output_kind() const {
    if (!with_layout()) return sorvika::OutputKind::text;
    switch (kind()) {
      case sorvika::LayoutKind::table: return sorvika::OutputKind::table;
      case sorvika::LayoutKind::workbook: return sorvika::OutputKind::workbook;
      case sorvika::LayoutKind::lines: break;
    }
    return sorvika::OutputKind::text;
  }
};

// Reads the arguments into `tag`. The status to end with when that is all
// (--help, --version, a usage error, said), else nothing.
std::optional<int> read_tag_arguments(const std::vector<std::string>& args, TagArguments& tag) {
  std::vector<std::string> positional;
  const auto take = [&](cli::Option& option) {
    if (option.is("--keep-going") || option.is("-k")) {
      tag.keep_going = true;
    } else if (option.is("--layout")) {
      const std::string& value = option.value();
      tag.layout = sorvika::parse_layout_kind(value);
      if (!tag.layout) {
        throw cli::UsageError("--layout takes lines, table or workbook, not \"" + value + "\".");
      }
    } else if (option.is("--columns")) {
      tag.columns = option.value();
    } else {
      return cli::take_analysis_option(option, tag.analysis);
    }
    return true;
  };
  if (const auto done = cli::read_arguments(args, {kProgram, kUsage}, take, positional)) {
    return done;
  }
  if (!tag.with_layout()) {
    if (positional.empty()) return cli::usage_error(kProgram, "no MODE given.");
    tag.mode = sorvika::parse_mode(positional.front());
    if (!tag.mode) {
      return cli::usage_error(kProgram, "unknown MODE \"" + positional.front() + "\".");
    }
    positional.erase(positional.begin());
  } else if (!positional.empty() && sorvika::parse_mode(positional.front())) {
    return cli::usage_error(kProgram,
                            "give either a MODE or --layout/--columns, not both (\"" +
                                positional.front() + "\").");
  }
  if (positional.empty()) return cli::usage_error(kProgram, "no FILE given.");
  tag.files = std::move(positional);
  return std::nullopt;
}

// A folder of sources is compiled once before its first run: a line at
// each tenth of the way.
sorvika::CompileProgress compile_progress() {
  return [tenth = -1](std::string_view what, double done) mutable {
    const int t = static_cast<int>(done * 10);
    if (t == tenth) return;
    tenth = t;
    std::cerr << kProgram << ": " << what << ": " << t * 10 << "%" << std::endl;
  };
}

// The mode, or the layout with its columns. The names are the loaded
// dictionary's own, so the columns are read once it is loaded; a wrong one
// is still a usage error: nothing then, said.
std::optional<sorvika::OutputFormat> output_format(const TagArguments& tag,
                                                   const sorvika::MecabModel& model) {
  if (tag.mode) return *tag.mode;
  const std::vector<std::string> fields =
      sorvika::dictionary_field_names(sorvika::path_from_utf8(model.where()));
  try {
    return sorvika::Layout{tag.kind(), tag.columns ? sorvika::parse_columns(*tag.columns, fields)
                                                   : sorvika::bind_columns(sorvika::default_columns(
                                                                               tag.kind(), fields),
                                                                           fields)};
  } catch (const sorvika::ColumnError& e) {
    cli::usage_error(kProgram, e.what());
    return std::nullopt;
  }
}

// Tags the files: on a terminal with the progress line (the files read in
// another encoding named once before it), elsewhere with a line per file
// as it starts, for logs and scripts.
sorvika::RunResult tag_files(const sorvika::MecabModel& model,
                             const std::vector<sorvika::TagTask>& tasks,
                             const sorvika::OutputFormat& format, sorvika::RunOptions options) {
  // The path as given, with the platform's own separators, and the
  // encoding it is read in when that is not UTF-8.
  const auto file_line = [&](std::size_t i) {
    std::string text = sorvika::tagging_status(sorvika::path_to_utf8(tasks[i].input));
    if (tasks[i].encoding != sorvika::Encoding::utf8) {
      text += " (read as " + std::string(sorvika::encoding_name(tasks[i].encoding)) + ")";
    }
    return text;
  };
  std::mutex said;
  sorvika::RunProgress progress;
  std::optional<cli::ProgressLine> line;
  if (cli::stderr_is_terminal()) {
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (tasks[i].encoding != sorvika::Encoding::utf8) std::cerr << file_line(i) << std::endl;
    }
    options.progress = &progress;
    line.emplace(progress, sorvika::input_bytes(tasks), tasks.size());
  } else {
    options.on_start = [&](std::size_t i) {
      std::lock_guard lock(said);
      std::cerr << file_line(i) << std::endl;
    };
  }
  // On a failure the line ends as `line` goes, before the message.
  sorvika::RunResult result = sorvika::run_tagging(model, tasks, format, options);
  if (line) line->finish();
  return result;
}

// What the run came to, said; the exit status.
int said_result(const sorvika::RunResult& result, std::size_t files,
                const sorvika::PreparedWords* words) {
  if (const int signal = cli::stop_signal.load()) {
    // Files in progress were abandoned with their earlier outputs intact.
    std::cerr << kProgram << ": "
              << sorvika::stopped_by_user_status(result.written.size(), files) << std::endl;
    return 128 + signal;
  }
  if (words) {
    std::cerr << kProgram << ": " << sorvika::own_words_status(words->count, words->forms)
              << std::endl;
  }
  if (!result.failed.empty()) {
    std::cerr << kProgram << ": " << result.failed.size() << " of " << files
              << (files == 1 ? " file was" : " files were") << " skipped:" << std::endl;
    for (const auto& failure : result.failed) {
      std::cerr << "  " << cli::failure_message(failure.error) << std::endl;
    }
    return 1;
  }
  std::cerr << sorvika::kTaggingComplete << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cli::fail_writes_past_size_limit();
  TagArguments tag;
  if (const auto done = read_tag_arguments(cli::utf8_arguments(argc, argv), tag)) return *done;
  cli::catch_stop_signals();
  std::stop_source stop;
  const cli::SignalWatcher watcher(stop);
  try {
    const std::vector<sorvika::TagTask> tasks =
        cli::input_tasks(tag.files, kProgram, tag.analysis.encoding, tag.output_kind());
    sorvika::RunModel model = cli::load_dictionary(kProgram, tag.analysis, compile_progress());
    sorvika::RunOptions options;
    options.also_read = model.files_read();
    // Refused before own words are compiled or anything is read.
    sorvika::check_not_read(tasks, options.also_read);
    const auto format = output_format(tag, model.model());
    if (!format) return 2;
    if (!cli::add_own_words(kProgram, model)) return 2;
    options.jobs = tag.analysis.jobs;
    options.keep_going = tag.keep_going;
    options.stop = stop.get_token();
    const sorvika::RunResult result = tag_files(model.model(), tasks, *format, std::move(options));
    return said_result(result, tasks.size(), tag.analysis.words_file ? &model.words() : nullptr);
  } catch (const std::exception&) {
    return cli::said_failure(kProgram,
                             "Out of memory while tagging. Close other programs, or use "
                             "fewer jobs (--jobs).");
  }
}
