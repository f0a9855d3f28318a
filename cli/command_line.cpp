/*
 * Brings the command line into UTF-8 strings and walks them once, sorting positional arguments
 * from options. read_arguments hands an option it does not know itself to the command's `take`,
 * and take_analysis_option reads the ones about analysis. Option holds a reference to the loop's
 * index, so taking a value also makes the loop step over it. Mistakes travel as UsageError up to
 * read_arguments, which turns them into status 2.
 */
#include "command_line.h"

#include <csignal>
#include <exception>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "run/usable_cpus.h"
#include "tag/engine_choice.h"
#include "sorvika_version.h"

namespace sorvika::cli {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    // The first call only measures. With -1 as the length, n counts the closing zero too: "ab"
    // gives n = 3, so the string is made 2 bytes long.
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

void fail_writes_past_size_limit() {
#ifndef _WIN32
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

int usage_error(std::string_view program, std::string_view message) {
  std::cerr << program << ": " << message << "\n"
            << "Try '" << program << " --help' for more.\n";
  return 2;
}

const std::string& Option::value() {
  if (at_ + 1 >= args_.size()) throw UsageError(name() + " needs a value.");
  // Moves read_arguments' own index, so the value is not read again as an argument. A value is
  // taken as it stands, even one that looks like an option: after "--words --jobs" the words file
  // is "--jobs".
  return args_[++at_];
}

std::string Option::value_or_empty() {
  return at_ + 1 < args_.size() ? args_[++at_] : std::string();
}

std::optional<int> read_arguments(const std::vector<std::string>& args, const Command& command,
                                  const std::function<bool(Option&)>& take,
                                  std::vector<std::string>& positional) {
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      // Ends the reading at once, so a mistake further along the command line is not reported.
      std::cout << command.usage;
      return 0;
    } else if (arg == "--version") {
      std::cout << command.program << " " SORVIKA_VERSION "\n";
      return 0;
    } else {
      try {
        Option option(args, i);
        // `arg` still refers to the option here, even if `take` has moved `i` on to a value, so
        // the message names the option.
        if (!take(option)) throw UsageError("unknown option " + arg + ".");
      } catch (const UsageError& e) {
        return usage_error(command.program, e.what());
      }
    }
  }
  return std::nullopt;
}

AnalysisOptions::AnalysisOptions() : jobs(usable_cpus()) {}

namespace {

// --jobs' value: plain digits only (stoul would also take leading white
// space and a sign), from 1 to 1024.
unsigned jobs_value(const std::string& value) {
  try {
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
      throw std::exception();
    }
    std::size_t used = 0;
    // A number too long for unsigned long makes stoul throw, and the handler below gives it the
    // same message as 0 or 1025.
    const unsigned long n = std::stoul(value, &used);
    if (used != value.size() || n < 1 || n > 1024) throw std::exception();
    return static_cast<unsigned>(n);
  } catch (...) {
    throw UsageError("--jobs takes a whole number from 1 to 1024.");
  }
}

}  // namespace

bool take_analysis_option(Option& option, AnalysisOptions& into) {
  if (option.is("--dicdir")) {
    const std::string& value = option.value();
    // Refused because dictionary_folder uses an empty path to mean that no folder was chosen.
    if (value.empty()) throw UsageError("--dicdir needs a folder.");
    into.dicdir = value;
  } else if (option.is("--words")) {
    into.words_file = option.value();
  } else if (option.is("--encoding")) {
    const std::string& value = option.value();
    const auto request = parse_encoding_request(value);
    if (!request) {
      throw UsageError("unknown encoding \"" + value +
                       "\"; --encoding takes auto, utf-8, cp932, shift_jis, euc-jp, "
                       "iso-2022-jp, utf-16 or utf-32.");
    }
    into.encoding = *request;
  } else if (option.is("--jobs")) {
    into.jobs = jobs_value(option.value());
  } else if (option.is("--engine")) {
    const std::string& value = option.value();
    EngineChoice choice;
    if (!parse_engine_choice(value, choice)) {
      throw UsageError("unknown engine \"" + value + "\"; --engine takes sorvika or mecab.");
    }
    // One engine for the whole process, as the window has one choice.
    set_engine_choice(choice);
  } else {
    // No value has been taken at this point, so the caller can still offer the option to another
    // reader.
    return false;
  }
  return true;
}

}  // namespace sorvika::cli
