// sorvika-tag: the tagging run without a window, for batches and scripts.
//   sorvika-tag [--dicdir DIR] [--jobs N] MODE FILE...
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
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
    const auto model =
        dicdir ? sorvika::load_dictionary(sorvika::path_from_utf8(*dicdir))
               : sorvika::load_unidic(sorvika::unidic_candidates());
    sorvika::RunOptions options;
    options.jobs = jobs;
    options.on_start = [&](std::size_t i) {
      std::lock_guard lock(progress_mutex);
      // The path as given, with the platform's own separators.
      std::cerr << sorvika::tagging_status(sorvika::path_to_utf8(tasks[i].input))
                << std::endl;
    };
    sorvika::run_tagging(*model, tasks, *mode, options);
  } catch (const std::exception& e) {
    std::cerr << "sorvika-tag: " << e.what() << std::endl;
    return 1;
  }
  std::cerr << sorvika::kTaggingComplete << std::endl;
  return 0;
}
