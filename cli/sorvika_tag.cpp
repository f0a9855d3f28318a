// sorvika-tag: the tagging run without a window, for batches and scripts.
//   sorvika-tag [--dicdir DIR] [--jobs N] MODE FILE...
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>

#include <csignal>
#endif

#include "dictionary.h"
#include "modes.h"
#include "paths.h"
#include "status.h"
#include "tag_run.h"

namespace {

constexpr const char* kUsage =
    "Usage: sorvika-tag [--dicdir DIR] [--jobs N] MODE FILE...\n"
    "Segments or tags UTF-8 text files with MeCab and UniDic. Each FILE gets\n"
    "an output beside it, named with \"_TAG\" before \".txt\".\n"
    "\n"
    "MODE is 分词 or seg (words separated by spaces), or 标注1..标注9 or\n"
    "tag1..tag9 (every word followed by its first N UniDic feature fields).\n"
    "\n"
    "  --dicdir DIR  use the MeCab dictionary in DIR instead of searching\n"
    "                for UniDic\n"
    "  --jobs N      tag N files at a time (default: the number of cores)\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 done, 1 the run stopped at a file, 2 usage error.\n";

// The arguments as UTF-8. On Windows, main's argv is in the ANSI code page,
// which cannot hold every Japanese file name: ask for the wide ones.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0,
                                      nullptr, nullptr);
    std::string arg(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr,
                        nullptr);
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// On a terminal, one line redrawn in place a few times a second from the
// run's byte count, rather than a line per file. Its own thread draws, so
// the run's workers only add to two counters.
class ProgressLine {
 public:
  ProgressLine(const sorvika::RunProgress& progress, std::uint64_t total_bytes,
               std::size_t total_files)
      : progress_(progress),
        total_bytes_(total_bytes),
        total_files_(total_files),
        began_(std::chrono::steady_clock::now()),
        drawer_([this] { draw_until_done(); }) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { finish(); }

  // Draws the last state and ends the line, so what follows starts afresh.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
    }
    wake_.notify_all();
    drawer_.join();
    draw();
    std::cerr << std::endl;
  }

 private:
  void draw_until_done() {
    std::unique_lock lock(mutex_);
    while (!done_) {
      lock.unlock();
      draw();
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; });
    }
  }

  void draw() {
    const std::uint64_t bytes = progress_.bytes.load(std::memory_order_relaxed);
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - began_)
                               .count();
    std::string line = sorvika::progress_line(
        sorvika::percent_done(bytes, total_bytes_), progress_.files.load(),
        total_files_, sorvika::seconds_left(bytes, total_bytes_, seconds));
    // Spaces wipe what a longer earlier line left; no terminal escapes, so
    // that every console shows it.
    const std::size_t length = line.size();
    if (length < drawn_length_) line.append(drawn_length_ - length, ' ');
    drawn_length_ = length;
    std::cerr << '\r' << line << std::flush;
  }

  const sorvika::RunProgress& progress_;
  const std::uint64_t total_bytes_;
  const std::size_t total_files_;
  const std::chrono::steady_clock::time_point began_;
  std::size_t drawn_length_ = 0;  // only the drawing thread, then finish()
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread drawer_;  // last: it starts once everything above is set
};

int usage_error(const std::string& message) {
  std::cerr << "sorvika-tag: " << message << "\n" << kUsage;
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
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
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
      std::cout << "sorvika-tag 1.0\n";
      return 0;
    } else if (arg == "--dicdir" || arg == "--jobs") {
      if (i + 1 >= args.size()) return usage_error(arg + " needs a value.");
      const std::string& value = args[++i];
      if (arg == "--dicdir") {
        dicdir = value;
      } else {
        try {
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
  if (positional.empty()) return usage_error("no MODE given.");
  const auto mode = sorvika::parse_mode(positional.front());
  if (!mode) return usage_error("unknown MODE \"" + positional.front() + "\".");
  std::vector<std::string> files(positional.begin() + 1, positional.end());
  if (files.empty()) return usage_error("no FILE given.");
  sorvika::sort_code_point(files);

  std::vector<sorvika::TagTask> tasks;
  for (const auto& f : files) {
    tasks.push_back(sorvika::task_for_path(sorvika::path_from_utf8(f)));
  }
  std::mutex progress_mutex;
  try {
    std::string note;
    const auto model =
        dicdir ? sorvika::load_dictionary(sorvika::path_from_utf8(*dicdir))
               : sorvika::load_unidic(sorvika::unidic_candidates(&note));
    if (!note.empty()) std::cerr << "sorvika-tag: " << note << std::endl;
    sorvika::RunOptions options;
    options.jobs = jobs;
    sorvika::RunProgress progress;
    std::optional<ProgressLine> line;
    if (stderr_is_terminal()) {
      options.progress = &progress;
      line.emplace(progress, sorvika::input_bytes(tasks), tasks.size());
    } else {
      // Logs and scripts get a line per file, as it starts.
      options.on_start = [&](std::size_t i) {
        std::lock_guard lock(progress_mutex);
        std::cerr << sorvika::tagging_status(files[i]) << std::endl;
      };
    }
    try {
      sorvika::run_tagging(*model, tasks, *mode, options);
    } catch (...) {
      if (line) line->finish();  // the message starts on a line of its own
      throw;
    }
    if (line) line->finish();
  } catch (const std::exception& e) {
    std::cerr << "sorvika-tag: " << e.what() << std::endl;
    return 1;
  }
  std::cerr << sorvika::kTaggingComplete << std::endl;
  return 0;
}
