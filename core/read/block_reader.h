// A file's text read a block of whole lines at a time, so that tagging a
// file of any size holds only the blocks being worked on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "read/text_decoding.h"

namespace sorvika {

struct TextBlock {
  std::string text;             // whole lines, their ends included
  std::uint64_t first_line = 1;  // the line number of its first line
};

// Reads as read_strict_text does, in order: the byte-order mark at the very
// start skipped, UTF-8 checked block by block. A bad byte throws
// EncodingError with its line and its offset in the file, once the blocks
// before it have been given out. Other encodings are decoded whole first
// (their offsets count in the encoded file, which a block cannot tell).
class TextBlockReader {
 public:
  // Throws InputError, or EncodingError for a file in another encoding.
  TextBlockReader(const std::filesystem::path& file, Encoding encoding,
                  std::size_t block_bytes);

  // The next block: whole lines up to the first line end at or past
  // `block_bytes` (or the file's end), or nothing at the file's end.
  std::optional<TextBlock> next();

  // What no block holds: the byte-order mark's bytes, once read.
  std::size_t skipped_bytes() const { return bom_bytes_; }

 private:
  // Appends up to a block's bytes from the file; sets `at_end_`.
  void fill();
  // The size of the next block from `pos_`: up to the first line end at
  // or past `block_bytes_`, all that is left at the file's end, or 0 when
  // more must be read first. A CR as the very last byte read may be the
  // first half of a CR LF, so it ends a line only at the file's end.
  std::size_t whole_lines_end();

  std::filesystem::path file_;
  std::ifstream in_;
  std::size_t block_bytes_;
  bool check_utf8_;
  bool started_ = false;
  std::size_t bom_bytes_ = 0;
  bool at_end_ = false;
  std::string pending_;       // read; given out up to pos_
  std::size_t pos_ = 0;
  std::size_t scanned_ = 0;   // bytes past pos_ known to hold no line end
  std::uint64_t offset_ = 0;  // file offset of pending_'s first byte
  std::uint64_t line_ = 1;    // line number of pending_'s first byte
};

}  // namespace sorvika
