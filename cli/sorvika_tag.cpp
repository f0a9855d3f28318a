// sorvika-tag: the tagging run without a window, for batches and scripts.
//   sorvika-tag [--dicdir DIR] [--jobs N] [--words FILE] [--encoding NAME]
//               [--keep-going] MODE FILE|FOLDER...
//   sorvika-tag --layout lines|table|workbook [--columns LIST] [--dicdir DIR] ... FILE...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include <csignal>

#include "run/usable_cpus.h"
#include "tag/columns.h"
#include "dict/dictionary.h"
#include "errors.h"
#include "write/layout_writer.h"
#include "dict/own_words.h"
#include "tag/modes.h"
#include "fs/paths.h"
#include "run/status.h"
#include "run/tag_run.h"
#include "command_line.h"

namespace {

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

// A folder of sources is compiled once before its first run: a line at
// each tenth of the way.
sorvika::CompileProgress compile_progress() {
  return [tenth = -1](std::string_view what, double done) mutable {
    const int t = static_cast<int>(done * 10);
    if (t == tenth) return;
    tenth = t;
    std::cerr << "sorvika-tag: " << what << ": " << t * 10 << "%" << std::endl;
  };
}

// A run's failure as the command says it.
std::string failure_message(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const sorvika::EncodingError& e) {
    return e.command_message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Something went wrong.";
  }
}

int usage_error(const std::string& message) {
  std::cerr << "sorvika-tag: " << message << "\n"
            << "Try 'sorvika-tag --help' for more.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  // Past a file size limit (ulimit -f), a write fails with "File too large"
  // and the run says so, rather than the signal killing it mid-output.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::vector<std::string> args = utf8_arguments(argc, argv);
  std::optional<std::string> dicdir;
  std::optional<std::string> words_file;
  std::optional<sorvika::LayoutKind> layout;
  std::optional<std::string> columns;
  unsigned jobs = sorvika::usable_cpus();
  sorvika::EncodingRequest encoding{sorvika::EncodingChoice::utf8_only,
                                    sorvika::Encoding::utf8};
  bool keep_going = false;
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
    } else if (arg == "--keep-going" || arg == "-k") {
      keep_going = true;
    } else if (arg == "--version") {
      std::cout << "sorvika-tag " SORVIKA_VERSION "\n";
      return 0;
    } else if (arg == "--encoding") {
      if (i + 1 >= args.size()) return usage_error(arg + " needs a value.");
      const auto request = sorvika::parse_encoding_request(args[++i]);
      if (!request) {
        return usage_error("unknown encoding \"" + args[i] +
                           "\"; --encoding takes auto, utf-8, cp932, "
                           "shift_jis, euc-jp, iso-2022-jp, utf-16 or utf-32.");
      }
      encoding = *request;
    } else if (arg == "--dicdir" || arg == "--jobs" || arg == "--layout" ||
               arg == "--columns" || arg == "--words") {
      if (i + 1 >= args.size()) return usage_error(arg + " needs a value.");
      const std::string& value = args[++i];
      if (arg == "--dicdir") {
        if (value.empty()) return usage_error("--dicdir needs a folder.");
        dicdir = value;
      } else if (arg == "--words") {
        words_file = value;
      } else if (arg == "--layout") {
        layout = sorvika::parse_layout_kind(value);
        if (!layout) {
          return usage_error("--layout takes lines, table or workbook, not \"" + value +
                             "\".");
        }
      } else if (arg == "--columns") {
        columns = value;
      } else {
        try {
          // Plain digits only: stoul would also take leading white space
          // and a sign.
          if (value.empty() ||
              value.find_first_not_of("0123456789") != std::string::npos) {
            throw std::exception();
          }
          std::size_t used = 0;
          const unsigned long n = std::stoul(value, &used);
          if (used != value.size() || n < 1 || n > 1024) throw std::exception();
          jobs = static_cast<unsigned>(n);
        } catch (...) {
          return usage_error("--jobs takes a whole number from 1 to 1024.");
        }
      }
    } else {
      return usage_error("unknown option " + arg + ".");
    }
  }
  const bool with_layout = layout || columns;
  std::optional<sorvika::Mode> mode;
  if (!with_layout) {
    if (positional.empty()) return usage_error("no MODE given.");
    mode = sorvika::parse_mode(positional.front());
    if (!mode) {
      return usage_error("unknown MODE \"" + positional.front() + "\".");
    }
    positional.erase(positional.begin());
  } else if (!positional.empty() && sorvika::parse_mode(positional.front())) {
    return usage_error("give either a MODE or --layout/--columns, not both (\"" +
                       positional.front() + "\").");
  }
  if (positional.empty()) return usage_error("no FILE given.");
  const sorvika::LayoutKind kind = layout.value_or(sorvika::LayoutKind::lines);
  catch_stop_signals();
  std::stop_source stop;
  const SignalWatcher watcher(stop);
  std::mutex progress_mutex;
  std::vector<sorvika::TagTask> tasks;
  try {
    std::vector<std::string> files = expand_folders(positional, "sorvika-tag");
    sorvika::sort_code_point(files);
    for (const auto& f : files) {
      tasks.push_back(sorvika::task_for_path(
          sorvika::path_from_utf8(f),
          !with_layout                          ? sorvika::OutputKind::text
          : kind == sorvika::LayoutKind::table    ? sorvika::OutputKind::table
          : kind == sorvika::LayoutKind::workbook ? sorvika::OutputKind::workbook
                                                  : sorvika::OutputKind::text));
    }
    if (const std::size_t left_out = sorvika::leave_out_earlier_outputs(tasks)) {
      std::cerr << "sorvika-tag: " << sorvika::left_out_status(left_out) << std::endl;
    }
    sorvika::choose_encodings(tasks, encoding.choice, encoding.fixed);
    std::string note;
    auto model = sorvika::load_chosen_dictionary(
        dicdir ? sorvika::path_from_utf8(*dicdir) : std::filesystem::path(), compile_progress(),
        &note);
    if (!note.empty()) std::cerr << "sorvika-tag: " << note << std::endl;
    std::vector<std::filesystem::path> also_read = sorvika::dictionary_files_read(
        *model, dicdir ? sorvika::path_from_utf8(*dicdir) : std::filesystem::path());
    if (words_file) also_read.push_back(sorvika::path_from_utf8(*words_file));
    // Refused before own words are compiled or anything is read.
    sorvika::check_not_read(tasks, also_read);
    sorvika::OutputFormat format;
    if (mode) {
      format = *mode;
    } else {
      // The names are the loaded dictionary's own, so the columns are read
      // once it is loaded; a wrong one is still a usage error.
      const std::vector<std::string> fields =
          sorvika::dictionary_field_names(sorvika::path_from_utf8(model->where()));
      const std::string list =
          columns ? *columns : sorvika::default_columns(kind, fields);
      try {
        format = sorvika::Layout{kind, sorvika::parse_columns(list, fields)};
      } catch (const sorvika::ColumnError& e) {
        return usage_error(e.what());
      }
    }
    std::size_t own_words = 0;
    std::size_t own_word_forms = 0;
    if (words_file) {
      // A bad words file is a mistake in the command: nothing is tagged.
      sorvika::PreparedWords prepared;
      try {
        prepared = sorvika::prepare_words(*model, sorvika::path_from_utf8(*words_file));
      } catch (const sorvika::InputError& e) {
        std::cerr << "sorvika-tag: " << e.what() << std::endl;
        return 2;
      }
      for (const auto& n : prepared.notes) std::cerr << "sorvika-tag: " << n << std::endl;
      own_words = prepared.count;
      own_word_forms = prepared.forms;
      model = std::move(prepared.model);
    }
    sorvika::RunOptions options;
    options.jobs = jobs;
    options.keep_going = keep_going;
    options.stop = stop.get_token();
    options.also_read = std::move(also_read);
    // The path as given, with the platform's own separators, and the
    // encoding it is read in when that is not UTF-8.
    const auto file_line = [&](std::size_t i) {
      std::string text = sorvika::tagging_status(sorvika::path_to_utf8(tasks[i].input));
      if (tasks[i].encoding != sorvika::Encoding::utf8) {
        text += " (read as " + std::string(sorvika::encoding_name(tasks[i].encoding)) + ")";
      }
      return text;
    };
    sorvika::RunProgress progress;
    std::optional<ProgressLine> line;
    if (stderr_is_terminal()) {
      // What is read in another encoding is said once, before the line.
      for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (tasks[i].encoding != sorvika::Encoding::utf8) std::cerr << file_line(i) << std::endl;
      }
      options.progress = &progress;
      line.emplace(progress, sorvika::input_bytes(tasks), tasks.size());
    } else {
      // Logs and scripts get a line per file, as it starts.
      options.on_start = [&](std::size_t i) {
        std::lock_guard lock(progress_mutex);
        std::cerr << file_line(i) << std::endl;
      };
    }
    // On a failure the line ends as `line` goes, before the message below.
    const sorvika::RunResult result = sorvika::run_tagging(*model, tasks, format, options);
    if (line) line->finish();
    if (const int signal = stop_signal.load()) {
      // Files in progress were abandoned with their earlier outputs intact.
      std::cerr << "sorvika-tag: "
                << sorvika::stopped_by_user_status(result.written.size(), tasks.size())
                << std::endl;
      return 128 + signal;
    }
    if (words_file) {
      std::cerr << "sorvika-tag: " << sorvika::own_words_status(own_words, own_word_forms) << std::endl;
    }
    if (!result.failed.empty()) {
      std::cerr << "sorvika-tag: " << result.failed.size() << " of " << tasks.size()
                << (tasks.size() == 1 ? " file was" : " files were")
                << " skipped:" << std::endl;
      for (const auto& failure : result.failed) {
        std::cerr << "  " << failure_message(failure.error) << std::endl;
      }
      return 1;
    }
  } catch (const sorvika::EncodingError& e) {
    std::cerr << "sorvika-tag: " << e.command_message() << std::endl;
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "sorvika-tag: Out of memory while tagging. Close other programs, or use "
                 "fewer jobs (--jobs)." << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "sorvika-tag: " << e.what() << std::endl;
    return 1;
  }
  std::cerr << sorvika::kTaggingComplete << std::endl;
  return 0;
}
