/*
 * Cuts a file's text into blocks that end at line ends, by way of one buffer. fill adds bytes to
 * it, whole_lines_end finds where the next block stops, and next copies that block out and checks
 * it. UTF-8 is streamed, while any other encoding is decoded whole in the constructor, which sets
 * at_end_ so that fill is never called on the unopened stream.
 */
#include "read/block_reader.h"

#include <algorithm>
#include <string_view>

#include "read/encoding_guess.h"
#include "errors.h"
#include "fs/paths.h"
#include "read/text_reader.h"

namespace sorvika {

// A block size of 0 is raised to 1: whole_lines_end subtracts one from it, and fill could never
// see a short read with 0.
TextBlockReader::TextBlockReader(const std::filesystem::path& file,
                                 Encoding encoding, std::size_t block_bytes)
    : file_(file),
      block_bytes_(block_bytes == 0 ? 1 : block_bytes),
      check_utf8_(encoding == Encoding::utf8) {
  if (!check_utf8_) {
    pending_ = read_strict_text(file, encoding);
    at_end_ = true;
    return;
  }
  // Refuses folders and special files (a FIFO would block the open below)
  // with the messages whole-file reading gives.
  read_file_head(file, 0);
  in_.open(os_path(file), std::ios::binary);
  if (!in_) {
    throw InputError("Cannot open " + in_quotes(path_to_utf8(file)) + ".");
  }
}

void TextBlockReader::fill() {
  // Drops what was given out. scanned_ counts from pos_, so it stays right when both move to the
  // front.
  pending_.erase(0, pos_);
  pos_ = 0;
  const std::size_t had = pending_.size();
  pending_.resize(had + block_bytes_);
  in_.read(pending_.data() + had, static_cast<std::streamsize>(block_bytes_));
  const auto got = static_cast<std::size_t>(in_.gcount());
  pending_.resize(had + got);
  if (in_.bad()) {
    throw InputError("Cannot read " + in_quotes(path_to_utf8(file_)) + ".");
  }
  if (got < block_bytes_) at_end_ = true;
}

std::size_t TextBlockReader::whole_lines_end() {
  const std::string_view rest(pending_.data() + pos_, pending_.size() - pos_);
  // Line ends before the block size are passed over: at size 4, "a\nbc\nd" is searched from index
  // 3, and the block is its first 5 bytes.
  std::size_t i = std::max(scanned_, block_bytes_ - 1);
  for (; i < rest.size(); ++i) {
    if (rest[i] == '\n') return i + 1;
    if (rest[i] == '\r') {
      if (i + 1 < rest.size()) return rest[i + 1] == '\n' ? i + 2 : i + 1;
      if (at_end_) return i + 1;
      break;  // CR LF may be split here: read on
    }
  }
  // After the break above, `i` is still at the CR, so the next call looks at it again along with
  // the byte that follows.
  scanned_ = i;
  return at_end_ ? rest.size() : 0;
}

std::optional<TextBlock> TextBlockReader::next() {
  // Small blocks may need several fills before the three bytes of a mark can be compared.
  if (!started_) {
    while (!at_end_ && pending_.size() < 3) fill();
    if (pending_.starts_with("\xEF\xBB\xBF")) {
      pos_ = 3;
      offset_ = 3;
      bom_bytes_ = 3;
    }
    started_ = true;
  }
  for (;;) {
    const std::size_t end = whole_lines_end();
    if (end == 0) {
      if (at_end_) return std::nullopt;
      fill();
      continue;
    }
    TextBlock block{pending_.substr(pos_, end), line_};
    pos_ += end;
    scanned_ = 0;
    if (check_utf8_) {
      // offset_ and line_ still stand at the block's start here: a bad byte at 5 in a block
      // starting at 103 is reported at 108.
      const std::size_t bad = find_invalid_utf8(block.text);
      if (bad != std::string::npos) {
        const std::string_view before(block.text.data(), bad);
        const auto likely = likely_encoding(block.text);
        throw EncodingError(
            path_to_utf8(file_), line_ + count_line_ends(before), offset_ + bad,
            likely ? std::optional<std::string>(encoding_name(*likely))
                   : std::nullopt);
      }
    }
    offset_ += end;
    line_ += count_line_ends(block.text);
    return block;
  }
}

}  // namespace sorvika
