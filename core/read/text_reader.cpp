#include "read/text_reader.h"

#include <string>

#include "read/text_source.h"

namespace sorvika {

std::uint64_t count_line_ends(std::string_view text) {
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++ends;
    } else if (text[i] == '\r') {
      ++ends;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return ends;
}

namespace {

// The longest prefix of valid UTF-8 `text` of at most `size` bytes that
// ends at a character boundary.
std::string_view cut_at_character(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) {
    --size;
  }
  return text.substr(0, size);
}

}  // namespace

PreviewText read_preview(const std::filesystem::path& file,
                         const PreviewLimits& limits) {
  TextHead head = read_text_head(file, limits.bytes);
  PreviewText result;
  result.whole = head.whole;
  result.shown_as = head.named;
  std::string text = std::move(head.text);
  if (!result.whole) {
    // The last line read may be cut anywhere: show only the lines read to
    // their end.
    const std::size_t end = text.find_last_of("\r\n");
    if (end != std::string::npos) text.resize(end);
  }
  result.text.reserve(text.size() + text.size() / 16);
  bool ended = false;
  // The mark is left out already: one more is text.
  for_each_raw_line(text, [&](std::string_view line) {
    if (ended) return;
    line = trim_line(line);
    if (line.size() > limits.line) {
      // Text controls take very long to lay out one enormous line: show its
      // beginning and end the preview there.
      line = cut_at_character(line, limits.line);
      result.whole = false;
      ended = true;
    }
    result.text.append(line);
    result.text += "\r\n";
  });
  return result;
}

}  // namespace sorvika
