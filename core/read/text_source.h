// The text of an input file, as everything that reads one reads it: the
// run a block of whole lines at a time, the preview and the Columns page's
// sample through its head. One place decides how a file is opened, which
// encoding it is read in, how it is decoded, and where a line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "read/input_file.h"
#include "read/text_decoding.h"

namespace sorvika {

// The size of a block of lines the run reads and analyses at a time.
inline constexpr std::size_t kBlockBytes = std::size_t{1} << 18;

struct TextBlock {
  std::string text;              // UTF-8: whole lines, their ends included
  std::uint64_t first_line = 1;  // the line number of its first line
  // The file's own bytes it was read from, in the file's encoding (the
  // first block's with the byte-order mark before it): what progress
  // counts, so that it moves with the file whatever its encoding.
  std::uint64_t source_bytes = 0;
};

// Reads a file strictly, in order, a block at a time in every encoding:
// each block is the whole lines up to the first line end at or past
// `block_bytes` of the file (or up to its end), decoded into UTF-8. A
// byte-order mark at the very start is skipped, lines end at LF, CR LF
// (never split between blocks) or a lone CR. Text that is not valid in the
// encoding throws EncodingError with its line and its offset in the file,
// once the blocks before it have been given out; for UTF-8 it names the
// encoding the text likely has. A file that changed while it was read
// (another size or modification time at its end than at its start) throws
// InputError at its end, so that no output is made of a mixture.
// What a run makes of the text, for the message of a file that changed.
enum class ReadFor { tagging, counting, searching };

class TextSource {
 public:
  // Opens `file` (see open_input; throws InputError).
  TextSource(const std::filesystem::path& file, Encoding encoding,
             std::size_t block_bytes = kBlockBytes, ReadFor purpose = ReadFor::tagging);

  // The next block, or nothing at the file's end.
  std::optional<TextBlock> next();

  // The file's bytes read and given out so far, in blocks or skipped (a
  // byte-order mark): its size once next() has given nothing.
  std::uint64_t bytes_read() const { return offset_; }

 private:
  // Appends up to a block's bytes from the file; sets `at_end_`.
  void fill();
  // The size of the next block from `pos_`: up to the first line end at
  // or past `block_bytes_`, all that is left at the file's end, or 0 when
  // more must be read first. A CR as the very last code unit read may be
  // the first half of a CR LF, so it ends a line only at the file's end.
  std::size_t whole_lines_end();
  // The code unit at `i` of the bytes not yet given out.
  char32_t unit(std::size_t i) const;
  // UTF-8 checked, any other encoding decoded; throws EncodingError.
  std::string text_of(std::string_view bytes, bool last);
  void check_unchanged();
  std::optional<TextBlock> next_block();

  InputFile in_;
  InputStamp stamp_;
  ReadFor purpose_;
  Encoding encoding_;
  TextDecoder decoder_;
  std::size_t unit_;  // bytes of a code unit
  std::size_t block_bytes_;
  bool started_ = false;  // the UTF-8 mark was looked for
  bool at_end_ = false;   // all read into pending_
  bool ended_ = false;    // all given out
  std::string pending_;       // read; given out up to pos_
  std::size_t pos_ = 0;
  std::size_t scanned_ = 0;   // bytes past pos_ known to hold no line end
  std::uint64_t offset_ = 0;  // file offset of pending_[pos_]
  std::uint64_t counted_ = 0; // file bytes given out as blocks' source_bytes
  std::uint64_t line_ = 1;    // line number of pending_[pos_]
};

// The beginning of a file as text to show (the preview, the Columns
// page's sample), read leniently: at most `limit` bytes of the file,
// decoded in the encoding it likely has (see likely_encoding), which the
// run reads it in too, else as UTF-8 with U+FFFD for each invalid
// sequence. The byte-order mark at the very start is left out, and so is
// a character cut by the limit.
struct TextHead {
  std::string text;
  bool whole = true;  // false when the file goes on past `limit` bytes
  // The encoding it was decoded from, when the file is not UTF-8 and its
  // encoding could be named.
  std::optional<Encoding> named;
};
TextHead read_text_head(const std::filesystem::path& file, std::size_t limit);

}  // namespace sorvika
