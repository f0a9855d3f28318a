// Errors of the tagging core. Each carries a message written for a person:
// which file, what went wrong and where. The window and the command line
// decide how to show it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvika {

// `text` in double quotes, as messages show file names.
std::string in_quotes(std::string_view text);

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be opened or read.
class InputError : public Error {
 public:
  using Error::Error;
};

// Text that is not valid UTF-8, found by strict reading. The message names
// `likely_encoding` when there is one, and says what to do.
class EncodingError : public Error {
 public:
  EncodingError(const std::string& file, std::uint64_t line,
                std::uint64_t byte_offset,
                const std::optional<std::string>& likely_encoding = {});
  std::uint64_t line() const { return line_; }
  std::uint64_t byte_offset() const { return byte_offset_; }

 private:
  std::uint64_t line_;
  std::uint64_t byte_offset_;
};

// An output that cannot be written, or may not be (it is an input).
class OutputError : public Error {
 public:
  using Error::Error;
};

// A line MeCab cannot analyse (its path costs overflow on lines of about
// a megabyte).
class AnalysisError : public Error {
 public:
  using Error::Error;
};

// Work given up because the run was asked to stop; nothing reports it as a
// failure.
class Stopped : public Error {
 public:
  Stopped() : Error("Stopped.") {}
};

// No usable UniDic, or MeCab refused to load it.
class DictionaryError : public Error {
 public:
  using Error::Error;
};

}  // namespace sorvika
