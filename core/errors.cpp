#include "errors.h"

namespace sorvika {

std::string in_quotes(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '"';
  q += text;
  q += '"';
  return q;
}

EncodingError::EncodingError(const std::string& file, std::uint64_t line,
                             std::uint64_t byte_offset,
                             const std::optional<std::string>& likely_encoding)
    : Error(in_quotes(file) + " is not valid UTF-8: invalid bytes at line " +
            std::to_string(line) + ", byte offset " +
            std::to_string(byte_offset) + "." +
            (likely_encoding ? " It looks like " + *likely_encoding +
                                   "; save it as UTF-8 and choose it again."
                             : "")),
      line_(line),
      byte_offset_(byte_offset) {}

}  // namespace sorvika
