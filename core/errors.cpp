#include "errors.h"

namespace sorvika {

EncodingError::EncodingError(const std::string& file, std::uint64_t line,
                             std::uint64_t byte_offset)
    : Error("\"" + file + "\" is not valid UTF-8: invalid bytes at line " +
            std::to_string(line) + ", byte offset " +
            std::to_string(byte_offset) + "."),
      line_(line),
      byte_offset_(byte_offset) {}

}  // namespace sorvika
