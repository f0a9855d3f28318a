// The reading convention shared by the preview and the tagging run:
// a byte-order mark skipped only at the very start, lines ending at LF,
// CR LF or a lone CR, and each line trimmed of white space at both ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "read/text_decoding.h"
#include "read/utf8.h"

namespace sorvika {

// The line ends in `text`, counted as reading counts them (CR LF is one):
// a bad byte after `text` is on line 1 + this.
std::uint64_t count_line_ends(std::string_view text);

// Calls `on_line(std::string_view)` for each line of `text`, untrimmed and
// without its line end. A byte-order mark is text here (see for_each_line).
template <typename OnLine>
void for_each_raw_line(std::string_view text, OnLine&& on_line) {
  std::size_t start = 0;
  const std::size_t size = text.size();
  while (start < size) {
    // A plain loop: find_first_of calls memchr once per byte.
    std::size_t end = start;
    while (end < size && text[end] != '\n' && text[end] != '\r') ++end;
    if (end == size) {
      on_line(text.substr(start));
      return;
    }
    on_line(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < size && text[start] == '\n') ++start;
  }
}

// A whole file's text without the byte-order mark at its very start.
inline std::string_view without_bom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// The same for a whole file's text, whose byte-order mark is skipped.
template <typename OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
  for_each_raw_line(without_bom(text), on_line);
}

// How much of a file the preview shows: a huge file, or one enormous line,
// would take long to read and far longer for a text control to lay out.
struct PreviewLimits {
  // Read at most, and cut at a line end. GTK took 1 to 2 s to lay out
  // half a megabyte of Japanese text, 3 s a megabyte and 11 s four.
  std::size_t bytes = std::size_t{512} << 10;
  std::size_t line = std::size_t{64} << 10;  // one line's bytes at most
};

struct PreviewText {
  std::string text;
  // False when only the beginning of the file is shown.
  bool whole = true;
  // The encoding the text was decoded from, when the file is not UTF-8
  // and its encoding could be named.
  std::optional<Encoding> shown_as;
};

// Lenient reading for the preview: every trimmed line of the file's head
// (see read_text_head) followed by "\r\n". Throws InputError only.
// A file longer than `limits.bytes` shows its lines read to their end within
// that many bytes; a line longer than `limits.line` shows that many bytes
// (cut at a character) and ends the preview.
PreviewText read_preview(const std::filesystem::path& file,
                         const PreviewLimits& limits = {});

}  // namespace sorvika
