// How the commands read their arguments: as UTF-8 on every platform, in
// one loop that knows positional arguments, "--", --help and --version,
// and with one reading of the options that every command analysing text
// takes (--dicdir, --words, --encoding, --jobs, --engine).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "read/text_decoding.h"

namespace sorvika::cli {

// The arguments as UTF-8, the program's name first. On Windows, main's
// argv is in the ANSI code page, which cannot hold every Japanese file
// name: the wide ones are asked for, and the console is set to show UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Past a file size limit (ulimit -f), a write fails with "File too large"
// and the command says so, rather than the signal killing it mid-output.
void fail_writes_past_size_limit();

// A mistake in the arguments: said with usage_error, status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Says "PROGRAM: MESSAGE" and where to read more; returns 2, the status.
int usage_error(std::string_view program, std::string_view message);

// An option met in the arguments, which may take the argument after it as
// its value.
class Option {
 public:
  // The option is args[at]; taking its value moves `at` on to it.
  Option(const std::vector<std::string>& args, std::size_t& at)
      : args_(args), at_(at), name_(args[at]) {}
  const std::string& name() const { return name_; }
  bool is(std::string_view name) const { return name_ == name; }
  // The next argument. Throws UsageError ("NAME needs a value.") when
  // there is none.
  const std::string& value();
  // The next argument, or "" when there is none: for an option whose own
  // message says what it takes.
  std::string value_or_empty();

 private:
  const std::vector<std::string>& args_;
  std::size_t& at_;
  const std::string& name_;
};

struct Command {
  std::string_view program;  // "sorvika-tag"
  std::string_view usage;    // what --help prints
};

// Reads args[1...] as the commands do: "-", "" and every argument not
// starting with "-" (and all after "--") go to `positional`; --help and -h
// print the usage, --version the name and version. Every other option goes
// to `take`, which returns false for one it does not know and may throw
// UsageError. Returns the status to end with once one of these is met (0,
// or 2 for a usage error, said), else nothing.
std::optional<int> read_arguments(const std::vector<std::string>& args, const Command& command,
                                  const std::function<bool(Option&)>& take,
                                  std::vector<std::string>& positional);

// What to analyse with: the options of every command that analyses text.
struct AnalysisOptions {
  std::optional<std::string> dicdir;
  std::optional<std::string> words_file;
  unsigned jobs;  // the usable cores unless --jobs
  EncodingRequest encoding{EncodingChoice::utf8_only, Encoding::utf8};
  AnalysisOptions();
};

// Takes `option` into `into` when it is --dicdir, --words, --encoding or
// --jobs, and sets the engine for the process on --engine (sorvika or
// mecab). Throws UsageError for a value none of them takes.
bool take_analysis_option(Option& option, AnalysisOptions& into);

}  // namespace sorvika::cli
