/*
 * Builds the message texts for errors; an EncodingError carries two, what() with advice to save as
 * UTF-8 and command_message() with advice that names a command-line option.
 */
#include "errors.h"

namespace sorvika {

// Quotes inside `text` are not escaped, so the result is for reading, not for parsing.
std::string in_quotes(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '"';
  q += text;
  q += '"';
  return q;
}

namespace {

std::string encoding_base(const std::string& file, std::uint64_t line,
                          std::uint64_t byte_offset, std::string_view read_as) {
  return in_quotes(file) + " is not valid " + std::string(read_as) +
         ": invalid bytes at line " + std::to_string(line) + ", byte offset " +
         std::to_string(byte_offset) + ".";
}

}  // namespace

// The base sentence is built twice because Error is initialised before any member, so base_ cannot
// be used for it yet.
EncodingError::EncodingError(const std::string& file, std::uint64_t line,
                             std::uint64_t byte_offset,
                             const std::optional<std::string>& likely_encoding,
                             std::string_view read_as)
    : Error(encoding_base(file, line, byte_offset, read_as) +
            (likely_encoding ? " It looks like " + *likely_encoding +
                                   "; save it as UTF-8 and choose it again."
                             : "")),
      line_(line),
      byte_offset_(byte_offset),
      likely_(likely_encoding),
      base_(encoding_base(file, line, byte_offset, read_as)) {}

std::string EncodingError::command_message() const {
  // Without a guess there is no encoding to suggest, and the text equals what().
  if (!likely_) return base_;
  return base_ + " It looks like " + *likely_ + "; to read it as " + *likely_ +
         ", use --encoding auto (or save it as UTF-8).";
}

}  // namespace sorvika
